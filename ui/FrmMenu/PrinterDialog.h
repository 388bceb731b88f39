#pragma once
// The label printer: the layout editor of the product label, and the printing
// of the current camera's label with that layout. GUI thread only.
#include "AppConfig.h"
#include "CodeModules.h"
#include "LabelInfo.h"
#include "LabelPlacement.h"

#include <QDialog>
#include <QHash>
#include <QPrinter>

class FramelessWidget;
class MoveWidgetHelper;
class QLabel;

namespace Ui {
class PrinterDialogClass;
}

// One of the eleven elements; the index in the array is the paint order.
struct LabelElement
{
    enum Kind { QrImage = 0, Text = 1, Barcode = 2 };
    bool visible = false;
    int kind = Text;
    QString text; // the content as last laid out
    QLabel *label = nullptr;
    MoveWidgetHelper *mover = nullptr;
};

class PrinterDialog : public QDialog
{
    Q_OBJECT
public:
    enum Element {
        Date = 0, CloudId, IdQrCode, SerialNumber, Mac, ProductModel, CustomQrCode, CustomText1, CustomText2,
        CustomBarcode, BarcodeCaption, ElementCount
    };

    explicit PrinterDialog(QWidget *parent);
    ~PrinterDialog() override;

    void showDialog();
    // Takes the camera's identity and lays the label out again.
    void setLabelInfo(const LabelInfo &info);

    // For tests and the window: the layout in use and the element records.
    const PrinterPara &layoutPara() const { return m_para; }
    const LabelElement &element(int index) const { return m_elements[index]; }
    const LabelInfo &labelInfo() const { return m_labelInfo; }
    int workingResolution() const { return m_resolution; }
    // The operator's line for each code the last print left off, in the station's language.
    const QStringList &codesLeftOff() const { return m_leftOff; }

signals:
    void signalUpdateParam();
    void signalPrint();

public slots:
    void printImpl();
    void on_pushButton_preview_clicked();
    void on_pushButton_previewPrint_clicked();
    void on_pushButton_load_clicked();
    void on_pushButton_save_clicked();
    void on_pushButton_saveAs_clicked();
    void on_checkBox_recommendedWidth_stateChanged(int state);
    void on_btnMenuClose2_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initForm();
    void applyForm();
    // Brings every number of a layout read from a file into the form's ranges.
    void boundLayout(PrinterPara &p) const;
    void fillForm();
    void capturePositions();
    void updateLayout();
    void resizeLabelArea();
    QString barcodeContent() const;
    QRect codeRect(int index, const CodeModules &modules, int dpi, const QPoint &at) const;
    static QString elementName(int index);
    static QString operatorElementName(int index);
    bool makeModules(int index, CodeModules &modules) const;
    int printerResolution();
    // The shown elements as placed now, a code only where `modules` holds its
    // modules; `moved` gives some of them another place.
    QVector<LabelPlacement::Item> placementItems(const CodeModules *modules, int dpi,
                                                 const QHash<int, QPoint> &moved = {}) const;
    QPoint overflowPosition(int index, const QHash<int, QPoint> &moved);
    // Shows each code's verdict, frame and quiet zone and the notes on them;
    // `logged`: the layout is new, and its warnings go to the log.
    void showPlacements(bool logged = true);
    void logQuietZones(const QVector<LabelPlacement::Code> &codes);
    void showCodeNotes(const QStringList &notes);
    void placeCodeNotes();
    void previewCode(int index, const LabelPlacement::Code &code, const QColor &dark);
    void printCode(QPainter *painter, const LabelPlacement::Code &code, const QRect &half);
    QString formattedMac() const;
    void setLabelFont(QLabel *label, double mm);
    void editElementPosition(int index);
    void layoutText(int index, bool shown, const QString &text, const QPoint &pos);
    void layoutQrCode(int index, bool shown, const QString &text, const QPoint &pos);
    void layoutBarcode();
    void layoutBarcodeCaption();
    void paintPrinter(QPainter *painter, QPrinter *printer, bool doubleRow, int half);
    bool writeLayout(const QString &path);
    bool readLayout(const QString &path);

    Ui::PrinterDialogClass *ui;
    int m_resolution = 300;
    LabelElement m_elements[ElementCount];
    QPrinter m_printer;
    QString m_captionSn, m_captionModel, m_captionMac, m_captionId;
    LabelInfo m_labelInfo;
    PrinterPara m_para;
    FramelessWidget *m_frameless = nullptr;
    CodeModules m_modules[ElementCount];      // the codes of the last layout
    QLabel *m_zones[ElementCount] = {};       // each code's quiet zone in the editor
    CodeModules m_printModules[ElementCount]; // the codes of the print under way
    QVector<LabelPlacement::Code> m_printCodes;
    QStringList m_leftOff;
    QString m_unstatedResolutionWarned; // the printer already warned of
    QString m_quietZonesLogged;         // the quiet-zone problems last logged, by element and place
    bool m_placing = false;             // elements are being laid out or shown: their moves are ours
    int m_placementDpi = 300;           // the printer resolution the layout was judged at
};
