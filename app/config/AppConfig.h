#pragma once
// Every setting of the program as process-wide values. They are read from the
// three INI files at start and written back at exit, and the dialogs that
// confirm a change write its file at once; the values change on the GUI
// thread only (workers only read them), without a lock.
#include "KParams.h"

#include <QHash>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>

class IniRead;
class QSettings;

// One step of an automatic test plan.
struct AutoTestItem
{
    int item = 0;  // test id 0..17
    int delay = 0; // seconds until the next step
};

// The label layout, group [Printer] of a printer INI file. The key of each
// field is its name.
struct PrinterPara
{
    double LabelWidth = 30;
    double LabelHeight = 15;
    double FontSize = 2.0;
    bool CloudIDChecked = true;
    QPoint CloudIDPos;
    bool QRcodeChecked = true;
    QPoint QRcodePos;
    double QRcodeWidthHeight = 8.0;
    bool SNChecked = true;
    QPoint SNPos;
    bool DateChecked = true;
    QPoint DatePos;
    int DateFormat = 0;
    bool MacChecked = true;
    QPoint MacPos;
    int MacFormat = 0;
    bool ProductModelChecked = false;
    QPoint ProductModelPos;
    QString ProductModelContext;
    bool ShowInEnglish = false;
    bool DoubleRow = false;
    int Copies = 1;
    bool CustomizeQRcodeChecked = false;
    QPoint CustomizeQRcodePos;
    QString CustomizeQRcodeContext;
    bool CustomizeChecked_1 = false;
    QPoint CustomizePos_1;
    QString CustomizeContext_1;
    bool CustomizeChecked_2 = false;
    QPoint CustomizePos_2;
    QString CustomizeContext_2;
    bool CustomizeBarcodeChecked = false;
    bool BarcodeRecommendedWidth = true;
    int BarcodeWidth = 10;
    int BarcodeHeight = 8;
    QPoint CustomizeBarcodePos;
    bool ShowCustomizeBarcodeContext = false;
    QPoint CustomizeBarcodeContextPos;
    QString CustomizeBarcodeContext;
};

class AppConfig
{
public:
    // Device types (rows of the test-item matrix) and matrix columns.
    enum { MatrixRows = 4, MatrixColumns = 14 };
    // Bounds on what a settings file may ask for.
    enum { MaxPlans = 1000, MaxPlanSteps = 1000 };
    // A plan step's delay in seconds: what the plan editor offers.
    enum { MinItemDelay = 0, MaxItemDelay = 600 };

    // setup.ini [System]
    static int Language; // 1 English, 0 Chinese
    static int EnableFactoryTest;
    static int ReconnectInterval; // seconds
    static int HardwareAccelerate;
    static int Stream;       // chosen for the next start: 0 main, 1 sub
    static int ActiveStream; // in force for this run
    static int EnableBCSearch;
    static int AutoCheckUpgrade;
    static int SyncSystemTime;
    static int VideoLostTimeout; // ms, 100..10000
    static int VideoQualityHigh;
    static int ConfigVersion;
    // setup.ini [AutoExec]
    static bool EnableAutoPreview;
    static bool EnableImportConfig;
    static QString ConfigFile;
    static bool EnableImportCustom;
    static QString CustomFile;
    static bool EnableVersionCheck;
    static QString ComparedVersion;
    // setup.ini [TestParam]
    static KWifiData WifiThreshold;
    static K4GSignal Signal4GThreshold;

    // testSetup.ini
    static bool TestItemMatrix[MatrixRows][MatrixColumns];
    static bool AutoTestPlanEnable;
    static QString CurrentPlan;
    static QHash<QString, QVector<AutoTestItem>> AutoTestPlans;

    // printer.ini
    static PrinterPara Printer;

    // Installation login pairs given to newly found cameras; never stored here.
    static QString DevUserName;
    static QString DevPassword;
    static QString StreamProto1UserName;
    static QString StreamProto1Password;

    // Values of this run only.
    static QString AppVersion;
    static QString LicensePath;
    static bool PreviewFullScreen;
    // The update notice stopped the periodic update check for this run; the
    // settings dialog starts it again when the operator confirms the switch.
    static bool AutoCheckStopped;
    static const int FontSize;
    static KVideoQualityHigh VideoQualityHighPara;

    // The program's three settings files, by the path rule.
    static const QString SetupFile;
    static const QString TestSetupFile;
    static const QString PrinterFile;

    // Readers keep the defaults for what a file, group or key lacks; a file
    // they cannot read is not written until a later read of it succeeds.
    // Writers replace the file whole and return true once it is on disk;
    // otherwise they log a Warning, the file stays as it was, and
    // lastWriteFailure() says "<file>: <reason>" in the station's language.
    static void readConfig(const QString &path);
    static bool writeConfig(const QString &path);
    // False when the file could not be read (its values are then the defaults).
    static bool readLegacyConfig(const QString &path);
    static void readTestConfig(const QString &path);
    static bool writeTestConfig(const QString &path);
    static void readPrinterConfig(const QString &path);
    static bool writePrinterConfig(const QString &path);
    static QString lastWriteFailure();
    // A label layout: read only when the file holds a readable [Printer]
    // group, checked and read from one reading of the file; false otherwise.
    static bool readPrinterLayout(const QString &path);
    // The login pairs from the installation's login file ([logins]). A file
    // that is missing or refused, or a missing key, leaves them empty; the
    // result then holds one line for the file or one per key, naming the file
    // and the reason, never a value. The start reports these lines.
    // wholeFile (if given) tells whether the file itself could not be read.
    static QStringList readLogins(bool *wholeFile = nullptr);

    // The [Printer] keys in the order they are read and written.
    static QStringList printerKeyOrder();

    // "./dir/x" is taken beside the program; every other path as it is
    // (so "./x" and "x" are in the working directory).
    static QString resolvePath(const QString &path);
    static bool fileExists(const QString &path);
    static bool removeFile(const QString &path);
    // Moves `from` to `to` unless `to` exists already (then `to` is kept);
    // `from` is removed only once `to` exists.
    static bool moveFile(const QString &from, const QString &to);

    // The matrix default of a missing key.
    static bool matrixDefault(int row, int column);
    // Every value back to its start value (for tests and a fresh load).
    static void resetToStartValues();

private:
    AppConfig() = delete;
    static void readPrinterKeys(IniRead &file);
};
