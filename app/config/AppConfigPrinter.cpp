// printer.ini and the layout files the label editor loads and saves.
#include "AppConfig.h"

#include "AppConfigFile.h"
#include "Logger.h"

#include <cmath>
#include <limits>

LOGGING_CATEGORY("main")

namespace {

// How a field is written: booleans as 0/1 or as the words true/false.
enum class Form { Plain, Bit, Word };

// One key of [Printer], bound to its field, in file order.
struct PrinterKey
{
    const char *key;
    enum { Double, Bool, Point, Int, Text } type;
    Form form;
    size_t offset;
};

#define PK(name, type, form) \
    PrinterKey { #name, PrinterKey::type, Form::form, offsetof(PrinterPara, name) }

// The table order, except that the last eight are in BarcodeWidth order:
// that is the order in which the keys are read and written.
const PrinterKey kKeys[] = {
    PK(LabelWidth, Double, Plain),
    PK(LabelHeight, Double, Plain),
    PK(FontSize, Double, Plain),
    PK(CloudIDChecked, Bool, Bit),
    PK(CloudIDPos, Point, Plain),
    PK(QRcodeChecked, Bool, Bit),
    PK(QRcodePos, Point, Plain),
    PK(QRcodeWidthHeight, Double, Plain),
    PK(SNChecked, Bool, Bit),
    PK(SNPos, Point, Plain),
    PK(DateChecked, Bool, Bit),
    PK(DatePos, Point, Plain),
    PK(DateFormat, Int, Plain),
    PK(MacChecked, Bool, Bit),
    PK(MacPos, Point, Plain),
    PK(MacFormat, Int, Plain),
    PK(ProductModelChecked, Bool, Bit),
    PK(ProductModelPos, Point, Plain),
    PK(ProductModelContext, Text, Plain),
    PK(ShowInEnglish, Bool, Bit),
    PK(DoubleRow, Bool, Bit),
    PK(Copies, Int, Plain),
    PK(CustomizeQRcodeChecked, Bool, Bit),
    PK(CustomizeQRcodePos, Point, Plain),
    PK(CustomizeQRcodeContext, Text, Plain),
    PK(CustomizeChecked_1, Bool, Bit),
    PK(CustomizePos_1, Point, Plain),
    PK(CustomizeContext_1, Text, Plain),
    PK(CustomizeChecked_2, Bool, Bit),
    PK(CustomizePos_2, Point, Plain),
    PK(CustomizeContext_2, Text, Plain),
    PK(BarcodeWidth, Int, Plain),
    PK(BarcodeHeight, Int, Plain),
    PK(BarcodeRecommendedWidth, Bool, Word),
    PK(CustomizeBarcodeChecked, Bool, Word),
    PK(ShowCustomizeBarcodeContext, Bool, Word),
    PK(CustomizeBarcodeContext, Text, Plain),
    PK(CustomizeBarcodePos, Point, Plain),
    PK(CustomizeBarcodeContextPos, Point, Plain),
};
#undef PK

template <typename T>
T &field(PrinterPara &p, const PrinterKey &k)
{
    return *reinterpret_cast<T *>(reinterpret_cast<char *>(&p) + k.offset);
}

QString shown(double v) { return QString::number(v); }
QString shown(int v) { return QString::number(v); }
QString shown(const QPoint &v) { return QStringLiteral("(%1, %2)").arg(v.x()).arg(v.y()); }

// A value as a Warning shows it: at most 80 characters, control characters
// (a damaged "@Variant" holds them) as "\xHH".
QString shownText(const QString &text)
{
    QString out;
    for (const QChar c : text.left(80))
        out += c.unicode() < 0x20 || c.unicode() == 0x7f ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                                         : QString(c);
    return out;
}

// Whether a point's text, when it is "@Point(x y)", holds two whole numbers
// of int's range: the settings library reads any other coordinate as 0.
bool wholePoint(const QVariant &text)
{
    const QString t = text.userType() == QMetaType::QString ? text.toString() : QString();
    if (!t.startsWith(QLatin1String("@Point(")) || !t.endsWith(QLatin1Char(')')))
        return true;
    const QStringList xy = t.mid(7, t.size() - 8).split(QLatin1Char(' '));
    bool xOk = false, yOk = false;
    if (xy.size() == 2) {
        xy[0].toInt(&xOk);
        xy[1].toInt(&yOk);
    }
    return xOk && yOk;
}

// A layout value that is not a number of its kind (text, NaN, infinite, past
// the type's range, a damaged "@Variant") keeps the key's default, with a
// Warning; missing keys take their defaults silently. `text` is the value as
// the file holds it.
template <typename T>
T readNumber(const QString &key, const QVariant &raw, const QVariant &text, T fallback)
{
    // A damaged "@Variant" reads as no value at all, as a missing key does; its text tells them apart.
    if (!raw.isValid() && !text.isValid())
        return fallback;
    bool ok = false;
    T value;
    if constexpr (std::is_same<T, double>::value) {
        value = raw.toDouble(&ok);
        ok = ok && std::isfinite(value);
    } else if constexpr (std::is_same<T, int>::value) {
        // Qt cuts a text past int's range down to int and calls it converted.
        const qlonglong wide = raw.toLongLong(&ok);
        ok = ok && wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max();
        value = int(wide);
    } else {
        // "@Point(99999999999 5)" and "@Point(nan 5)" are read as (0, 5) by the settings library.
        ok = raw.userType() == QMetaType::QPoint && wholePoint(text);
        value = raw.toPoint();
    }
    if (ok)
        return value;
    const QVariant &shownRead = text.isValid() ? text : raw;
    const QString read = shownRead.userType() == QMetaType::QStringList
                             ? shownRead.toStringList().join(QLatin1Char(','))
                             : shownRead.toString();
    LOG_WARNING().noquote() << QStringLiteral("(apcfg) printer layout %1=%2 is not a number; the default %3 is used")
                                   .arg(key, shownText(read), shown(fallback));
    return fallback;
}

} // namespace

void AppConfig::readPrinterConfig(const QString &path)
{
    const auto file = openIni(path);
    readPrinterKeys(*file);
}

bool AppConfig::readPrinterLayout(const QString &path)
{
    const auto file = openIni(path);
    QSettings &ini = file->ini();
    if (!file->exists() || !file->error().isEmpty() || ini.status() != QSettings::NoError ||
        !ini.childGroups().contains(QStringLiteral("Printer")))
        return false;
    readPrinterKeys(*file);
    return true;
}

void AppConfig::readPrinterKeys(IniRead &file)
{
    PrinterPara defaults;
    PrinterPara &p = Printer;
    QSettings *ini = &file.ini();
    const QString group = QStringLiteral("Printer/");
    for (const PrinterKey &k : kKeys) {
        const QString key = QLatin1String(k.key);
        const QVariant raw = ini->value(group + key);
        PrinterPara &d = defaults;
        switch (k.type) {
        case PrinterKey::Double:
            field<double>(p, k) = readNumber(key, raw, file.texts().value(group + key), field<double>(d, k));
            break;
        case PrinterKey::Bool: field<bool>(p, k) = ini->value(group + key, field<bool>(d, k)).toBool(); break;
        case PrinterKey::Point:
            field<QPoint>(p, k) = readNumber(key, raw, file.texts().value(group + key), field<QPoint>(d, k));
            break;
        case PrinterKey::Int:
            field<int>(p, k) = readNumber(key, raw, file.texts().value(group + key), field<int>(d, k));
            break;
        case PrinterKey::Text: field<QString>(p, k) = textValue(file, group + key, field<QString>(d, k)); break;
        }
    }
}

bool AppConfig::writePrinterConfig(const QString &path)
{
    IniWrite file(path);
    QSettings *ini = &file.ini();
    PrinterPara &p = Printer;
    ini->beginGroup(QStringLiteral("Printer"));
    for (const PrinterKey &k : kKeys) {
        const QString key = QLatin1String(k.key);
        switch (k.type) {
        case PrinterKey::Double: ini->setValue(key, field<double>(p, k)); break;
        case PrinterKey::Bool:
            if (k.form == Form::Word)
                ini->setValue(key, field<bool>(p, k));
            else
                ini->setValue(key, int(field<bool>(p, k)));
            break;
        case PrinterKey::Point: ini->setValue(key, field<QPoint>(p, k)); break;
        case PrinterKey::Int: ini->setValue(key, field<int>(p, k)); break;
        case PrinterKey::Text: ini->setValue(key, field<QString>(p, k)); break;
        }
    }
    ini->endGroup();
    return file.commit();
}

QStringList AppConfig::printerKeyOrder()
{
    QStringList keys;
    for (const PrinterKey &k : kKeys)
        keys << QLatin1String(k.key);
    return keys;
}
