// Codes at the label's edges: on labels of whole and of fractional points, a
// QR code flush with each edge prints whole, every module row and column on
// the printer's raster, and reads back. A queue whose description states its
// resolution only as its default is sized for that resolution.
#include "CodeModules.h"
#include "PpdResolution.h"
#include "label_print_fixture.h"

#include <QLabel>

#include <algorithm>
#include <tuple>

namespace {

using printserver::Rendering;

// What is wrong with the code of `modules` printed inside `area` of `page`,
// or nothing: its dark box must be whole modules, as many as the code has a
// side, and each module's centre as dark as the module.
QString moduleMismatch(const QImage &page, const QRect &area, const CodeModules &modules)
{
    const QRect box = darkBox(page, area);
    if (box.isNull())
        return "no code printed";
    const int n = modules.columns;
    if (box.width() != box.height() || box.width() % n != 0)
        return QString("the code is %1 x %2 dots, not %3 whole modules a side").arg(box.width()).arg(box.height()).arg(n);
    const int dots = box.width() / n;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const int x = box.x() + c * dots + dots / 2, y = box.y() + r * dots + dots / 2;
            if ((qGray(page.pixel(x, y)) < 128) != modules.isDark(c, r))
                return QString("module row %1 column %2 is wrong").arg(r).arg(c);
        }
    }
    return QString();
}

// A queue's resolution, and a label width in mm (100: a page of two 49 mm labels).
class LabelEdges : public LabelPrintFixture, public ::testing::WithParamInterface<std::tuple<int, double>>
{
};

// Labels of 20 to 70 mm (25.4 and 50.8 mm are whole points, the others are
// not) with an 8 mm code in the top-left and in the bottom-right corner, or
// a 100 mm page of two 49 mm labels with the code in each label's
// bottom-right corner: the page holds every dot of the label, the editor and
// the print leave nothing off, and each code is whole in two renderings.
TEST_P(LabelEdges, ACodeFlushWithEachEdgePrintsWhole)
{
    const int dpi = std::get<0>(GetParam());
    const double mm = std::get<1>(GetParam());
    const QString queue = QString("label-%1").arg(dpi);
    onQueue(queue);
    const LabelInfo info = labelCamera();
    CodeModules modules;
    ASSERT_TRUE(CodeModules::qrCode(info.qrCode, modules));
    const int side = int(8 / 25.4 * 300);

    struct Row { double widthMm; double heightMm; bool doubleRow; bool farCorner; };
    QVector<Row> rows;
    if (mm == 100)
        rows.push_back({49, 40, true, true});
    else
        for (bool far : {false, true})
            rows.push_back({mm, std::min(mm, 55.0), false, far});

    for (const Row &r : rows) {
        const QString name = QString("%1-%2x%3mm%4-%5.png")
                                 .arg(queue)
                                 .arg(r.widthMm)
                                 .arg(r.heightMm)
                                 .arg(r.doubleRow ? "-double" : "")
                                 .arg(r.farCorner ? "bottom-right" : "top-left");
        SCOPED_TRACE(name.toStdString());
        const QSize label(int(r.widthMm / 25.4 * 300), int(r.heightMm / 25.4 * 300));
        const QPoint at = r.farCorner ? QPoint(label.width() - side, label.height() - side) : QPoint(0, 0);
        const QString editorLog = logDuring([&] {
            load(writeLayout({QString("LabelWidth=%1").arg(r.widthMm), QString("LabelHeight=%1").arg(r.heightMm),
                              QString("DoubleRow=%1").arg(r.doubleRow), "SNChecked=0", "MacChecked=0",
                              "CloudIDChecked=0", "DateChecked=0", "QRcodeWidthHeight=8",
                              QString("QRcodePos=@Point(%1 %2)").arg(at.x()).arg(at.y())}));
        });
        ASSERT_EQ(dialog->element(PrinterDialog::IdQrCode).label->pos(), at);
        QString log;
        const QString pdf = print(info, &log);
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_FALSE((editorLog + log).contains("not printed")) << (editorLog + log).toStdString();
        EXPECT_TRUE(dialog->codesLeftOff().isEmpty());

        for (Rendering how : {Rendering::PopplerMono, Rendering::GhostscriptMono}) {
            SCOPED_TRACE(printserver::name(how));
            const QString png = dir.filePath(name);
            const QImage page = printserver::render(pdf, how, dpi, png);
            ASSERT_FALSE(page.isNull());
            const double pageMm = r.doubleRow ? 2 * r.widthMm + 2 : r.widthMm;
            EXPECT_GE(page.width(), int(pageMm / 25.4 * dpi)) << "the page holds the label to its last dot";
            EXPECT_GE(page.height(), int(r.heightMm / 25.4 * dpi)) << "the page holds the label to its last dot";
            QVector<QRect> labels{page.rect()};
            if (r.doubleRow)
                labels = {QRect(0, 0, page.width() / 2, page.height()),
                          QRect(page.width() / 2, 0, page.width() - page.width() / 2, page.height())};
            for (const QRect &area : labels)
                EXPECT_EQ(moduleMismatch(page, area, modules).toStdString(), "") << area.x();
            const QStringList codes = printserver::codesIn(png);
            EXPECT_EQ(codes.count("QR-Code:" + info.qrCode), labels.size()) << codes.join(' ').toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Queues, LabelEdges,
                         ::testing::Combine(::testing::Values(203, 300, 600),
                                            ::testing::Values(20.0, 25.4, 30.0, 40.0, 50.0, 50.8, 70.0, 100.0)),
                         [](const ::testing::TestParamInfo<std::tuple<int, double>> &i) {
                             const QString mm = QString::number(std::get<1>(i.param)).replace('.', '_');
                             return QString("%1dpi_%2mm").arg(std::get<0>(i.param)).arg(mm).toStdString();
                         });

// A description may state its resolution by *DefaultResolution alone, with
// no Resolution option: codes are sized for it without a Warning. A 41-module
// code of 7 mm prints and reads at 300 dpi (at 203 dpi it would need 10.3 mm).
TEST_F(LabelEdges, AQueueStatingOnlyItsDefaultResolutionIsSizedForIt)
{
    QString log = logDuring([&] {
        onQueue("label-default-300");
        load(writeLayout({"LabelWidth=30", "LabelHeight=15", "SNChecked=0", "MacChecked=0", "CloudIDChecked=0",
                          "DateChecked=0", "QRcodeWidthHeight=7", "QRcodePos=@Point(20 20)"}));
    });
    LabelInfo info = labelCamera();
    info.qrCode = "https://example.com/d/zendrel-camera-0123456789abcd";
    QString printLog;
    const QString pdf = print(info, &printLog);
    ASSERT_FALSE(pdf.isEmpty());
    log += printLog;
    EXPECT_FALSE(log.contains("states no resolution")) << log.toStdString();
    EXPECT_FALSE(log.contains("not printed")) << log.toStdString();
    EXPECT_EQ(dialog->workingResolution(), 300);
    const QString png = dir.filePath("default-300.png");
    printserver::render(pdf, Rendering::PopplerMono, 300, png);
    EXPECT_TRUE(printserver::codesIn(png).contains("QR-Code:" + info.qrCode));
}

TEST(PpdResolution, ReadsTheFiguresOfADefaultResolution)
{
    struct Case { const char *value; int dpi; };
    const Case cases[] = {{"300dpi", 300},   {"203dpi", 203}, {"300x600dpi", 300}, {"600x300dpi", 300},
                          {" 600dpi\r", 600}, {"0dpi", 0},     {"99999dpi", 0},     {"300", 0},
                          {"dpi", 0},        {"-300dpi", 0},  {"300x0dpi", 0},     {"Unknown", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(PpdResolution::parse(c.value), c.dpi) << c.value;
}

} // namespace
