// The label printer's dialog: construction, the form and the layout files.
#include "PrinterDialog.h"
#include "FileChooser.h"
#include "FramelessWidget.h"
#include "LabelUnits.h"
#include "MoveWidgetHelper.h"
#include "QUIHelper.h"
#include "UiResources.h"
#include "ui_PrinterDialog.h"

#include <QKeyEvent>
#include <QRegExpValidator>

namespace {

// Keeps the working layout in m_para and moves it between the form, the preview and the layout
// files. fillForm writes m_para to the widgets and applyForm reads them back; positions are not in
// the form, so capturePositions takes them from the preview labels. A refresh therefore runs
// applyForm, capturePositions, resizeLabelArea and updateLayout, in that order. A layout read from
// a file passes through boundLayout before it reaches m_para. AppConfig::Printer is the exchange
// buffer for reading and writing files, and the event filter has the codes judged again while
// elements are dragged.
const QString kPrinterIni = QStringLiteral("./config/printer.ini");
const QString kLayoutFilter = QStringLiteral("Printer INI (*.ini)");

} // namespace

// Builds in a fixed order: the widgets first, since boundLayout takes its limits from them, then
// the stored layout, then the preview labels that updateLayout fills.
PrinterDialog::PrinterDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::PrinterDialogClass), m_printer(QPrinter::HighResolution)
{
    initUiResources();
    ui->setupUi(this);
    initForm();
    m_printer.setOutputFormat(QPrinter::NativeFormat);

    AppConfig::readPrinterConfig(AppConfig::resolvePath(kPrinterIni));
    boundLayout(AppConfig::Printer);
    m_para = AppConfig::Printer;

    // The quiet zones lie under the elements and let the mouse through to them.
    for (int i = 0; i < ElementCount; ++i) {
        // Sibling widgets made later stack above earlier ones, so this loop has to run before the
        // one that makes the element labels.
        QLabel *&zone = m_zones[i];
        zone = new QLabel(ui->frame_preview);
        zone->setObjectName(QStringLiteral("quietZone%1").arg(i));
        zone->setAttribute(Qt::WA_TransparentForMouseEvents);
        zone->hide();
    }
    for (int i = 0; i < ElementCount; ++i) {
        LabelElement &e = m_elements[i];
        e.label = new QLabel(ui->frame_preview);
        e.label->setObjectName(QStringLiteral("labelElement%1").arg(i));
        e.label->setContextMenuPolicy(Qt::CustomContextMenu);
        e.label->hide();
        e.mover = new MoveWidgetHelper(this);
        e.mover->setWidget(e.label, ui->label_moveScope);
        e.mover->setInControl(true);
        e.label->installEventFilter(this);
        connect(e.label, &QWidget::customContextMenuRequested, this, [this, i] { editElementPosition(i); });
    }
    ui->label_codeNotes->hide();
    ui->frame_preview->installEventFilter(this);
    resizeLabelArea();
    updateLayout();
    // Filled after updateLayout, which may itself change m_para: the recommended barcode width, a
    // caption's first position or a date format out of range.
    fillForm();

    // Direct connections run the slot inside the emit, so setLabelInfo returns only once the label
    // is laid out again.
    connect(this, &PrinterDialog::signalUpdateParam, this, &PrinterDialog::updateLayout, Qt::DirectConnection);
    connect(this, &PrinterDialog::signalPrint, this, &PrinterDialog::printImpl, Qt::DirectConnection);
}

PrinterDialog::~PrinterDialog()
{
    // Only the holder of the widget pointers is deleted here; the widgets are children of the
    // dialog and go with it.
    delete ui;
}

void PrinterDialog::initForm()
{
    QUIHelper::setFramelessForm(this, false, false, true, false);
    m_frameless = new FramelessWidget(this);
    m_frameless->setWidget(this);
    m_frameless->setTitleBar(ui->QUIWidgetTitle);
    m_frameless->setResizeEnable(false);
    ui->QUILabTitle->setProperty("form", "titleBar");
    ui->QUIWidgetTitle->setProperty("form", "titleBar");
    QUIHelper::setSvgIcon(ui->btnMenuClose2, QStringLiteral(":/primary/mw_close.svg"));
    setWindowTitle(QStringLiteral("LabelPrinter"));
    ui->widgetRight->setProperty("form", "toolBar");
    ui->frame->setProperty("form", "context");
    ui->frame_preview->setProperty("form", "context");
    ui->label_moveScope->setProperty("form", "context2");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    ui->lineEdit_customizeBarcode->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Limits typing to the ASCII range, 0 to 127, with at least one character for an acceptable
    // input.
    ui->lineEdit_customizeBarcode->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[\\x0000-\\x007f]+$"), Qt::CaseSensitive), this));
    // Hidden, but still in use: fillForm and applyForm carry ShowInEnglish through this box, so
    // the value survives a refresh.
    ui->checkBox_showEnglish->hide();
}

// Opens on the layout in use, with elements where their labels now stand. show() returns at once,
// although the dialog is modal.
void PrinterDialog::showDialog()
{
    fillForm();
    applyForm(); // the widgets' ranges and items clamp the layout
    capturePositions();
    resizeLabelArea();
    updateLayout();
    show();
}

void PrinterDialog::resizeLabelArea()
{
    // Sizes truncate to whole pixels at 300 dpi: a width of 50 mm gives 590.55 and so 590 pixels.
    ui->label_moveScope->resize(LabelUnits::mmToPixels(m_para.LabelWidth), LabelUnits::mmToPixels(m_para.LabelHeight));
    placeCodeNotes();
}

// Overwrites every form-backed field of m_para and leaves the element positions alone. Edits in
// the widgets have no effect on the layout until this runs.
void PrinterDialog::applyForm()
{
    PrinterPara &p = m_para;
    p.LabelWidth = ui->doubleSpinBox_labelWidth->value();
    p.LabelHeight = ui->doubleSpinBox_labelHeight->value();
    p.FontSize = ui->doubleSpinBox_fontSize->value();
    p.QRcodeWidthHeight = ui->doubleSpinBox_qrCodeWidthHeight->value();
    // The layout holds whole millimetres here, so 40.7 in the box becomes 40.
    p.BarcodeWidth = int(ui->doubleSpinBox_barcodeWidth->value());
    p.BarcodeHeight = int(ui->doubleSpinBox_barcodeHeight->value());
    p.BarcodeRecommendedWidth = ui->checkBox_recommendedWidth->isChecked();
    p.CloudIDChecked = ui->checkBox_cloudID->isChecked();
    p.QRcodeChecked = ui->checkBox_qrCode->isChecked();
    p.SNChecked = ui->checkBox_sn->isChecked();
    p.DateChecked = ui->checkBox_date->isChecked();
    p.MacChecked = ui->checkBox_mac->isChecked();
    p.ProductModelChecked = ui->checkBox_prodectModel->isChecked();
    p.ShowInEnglish = ui->checkBox_showEnglish->isChecked();
    p.DateFormat = ui->comboBox_data->currentIndex();
    p.MacFormat = ui->comboBox_macFormat->currentIndex();
    p.ProductModelContext = ui->lineEdit_prodectModel->text();
    p.DoubleRow = ui->comboBox_printMode->currentIndex() == 1;
    // The list starts at one copy: index 2 stands for 3 copies, and fillForm subtracts the 1
    // again.
    p.Copies = ui->comboBox_printCopies->currentIndex() + 1;
    p.CustomizeQRcodeChecked = ui->checkBox_customizeQRcode->isChecked();
    p.CustomizeQRcodeContext = ui->lineEdit_customizeQRcode->text();
    p.CustomizeChecked_1 = ui->checkBox_customizeContext1->isChecked();
    p.CustomizeContext_1 = ui->lineEdit_customizeContext1->text();
    p.CustomizeChecked_2 = ui->checkBox_customizeContext2->isChecked();
    p.CustomizeContext_2 = ui->lineEdit_customizeContext2->text();
    p.CustomizeBarcodeChecked = ui->checkBox_customizeBarcode->isChecked();
    p.CustomizeBarcodeContext = ui->lineEdit_customizeBarcode->text();
    p.ShowCustomizeBarcodeContext = ui->checkBox_showBarcodeText->isChecked();
}

void PrinterDialog::fillForm()
{
    const PrinterPara &p = m_para;
    ui->doubleSpinBox_labelWidth->setValue(p.LabelWidth);
    ui->doubleSpinBox_labelHeight->setValue(p.LabelHeight);
    ui->doubleSpinBox_fontSize->setValue(p.FontSize);
    ui->doubleSpinBox_qrCodeWidthHeight->setValue(p.QRcodeWidthHeight);
    ui->doubleSpinBox_barcodeWidth->setValue(p.BarcodeWidth);
    ui->doubleSpinBox_barcodeHeight->setValue(p.BarcodeHeight);
    ui->checkBox_recommendedWidth->setChecked(p.BarcodeRecommendedWidth);
    // setChecked signals only a change of state. Calling the slot directly sets the width box's
    // enabled state also when the check box already had this value.
    on_checkBox_recommendedWidth_stateChanged(ui->checkBox_recommendedWidth->checkState());
    ui->checkBox_cloudID->setChecked(p.CloudIDChecked);
    ui->checkBox_qrCode->setChecked(p.QRcodeChecked);
    ui->checkBox_sn->setChecked(p.SNChecked);
    ui->checkBox_date->setChecked(p.DateChecked);
    ui->checkBox_mac->setChecked(p.MacChecked);
    ui->checkBox_prodectModel->setChecked(p.ProductModelChecked);
    ui->checkBox_showEnglish->setChecked(p.ShowInEnglish);
    ui->comboBox_data->setCurrentIndex(p.DateFormat);
    ui->comboBox_macFormat->setCurrentIndex(p.MacFormat);
    ui->lineEdit_prodectModel->setText(p.ProductModelContext);
    ui->comboBox_printMode->setCurrentIndex(p.DoubleRow ? 1 : 0);
    ui->comboBox_printCopies->setCurrentIndex(p.Copies - 1);
    ui->checkBox_customizeQRcode->setChecked(p.CustomizeQRcodeChecked);
    ui->lineEdit_customizeQRcode->setText(p.CustomizeQRcodeContext);
    ui->checkBox_customizeContext1->setChecked(p.CustomizeChecked_1);
    ui->lineEdit_customizeContext1->setText(p.CustomizeContext_1);
    ui->checkBox_customizeContext2->setChecked(p.CustomizeChecked_2);
    ui->lineEdit_customizeContext2->setText(p.CustomizeContext_2);
    ui->checkBox_customizeBarcode->setChecked(p.CustomizeBarcodeChecked);
    ui->lineEdit_customizeBarcode->setText(p.CustomizeBarcodeContext);
    ui->checkBox_showBarcodeText->setChecked(p.ShowCustomizeBarcodeContext);
}

void PrinterDialog::on_pushButton_preview_clicked()
{
    // The positions must be captured before updateLayout, which moves the labels to the places
    // stored in m_para and would otherwise undo the operator's drags.
    applyForm();
    capturePositions();
    resizeLabelArea();
    updateLayout();
}

// Only a file with a readable [Printer] group replaces the layout.
bool PrinterDialog::readLayout(const QString &path)
{
    if (!AppConfig::readPrinterLayout(path)) {
        QUIHelper::showMessageBoxWarning(tr("Alert"), tr("Not a label layout file: %1").arg(path), 0, true);
        return false;
    }
    // Bounded before the copy, so m_para and AppConfig::Printer hold the same accepted values. A
    // failed read returns earlier and leaves m_para as it was.
    boundLayout(AppConfig::Printer);
    m_para = AppConfig::Printer;
    return true;
}

bool PrinterDialog::writeLayout(const QString &path)
{
    // The writer is given only a path, so the layout is handed over through AppConfig::Printer. It
    // stays there even when the write fails.
    AppConfig::Printer = m_para;
    if (AppConfig::writePrinterConfig(path))
        return true;
    QUIHelper::showMessageBoxWarning(tr("Alert"),
                                     tr("The label layout could not be saved: %1").arg(AppConfig::lastWriteFailure()),
                                     0, true);
    return false;
}

void PrinterDialog::on_pushButton_load_clicked()
{
    const QString path = FileChooser::getOpenFileName(nullptr, tr("File"), QString(), kLayoutFilter);
    if (path.isEmpty() || !readLayout(path))
        return;
    // No capturePositions here: the labels still stand where the former layout put them, and
    // capturing would overwrite the positions just loaded. The form is filled last, to show what
    // updateLayout changed.
    resizeLabelArea();
    updateLayout();
    fillForm();
}

void PrinterDialog::on_pushButton_save_clicked()
{
    // Writes m_para as it stands. Form edits and drags reach the file only after applyForm and
    // capturePositions have taken them over, as Refresh Preview does.
    writeLayout(AppConfig::resolvePath(kPrinterIni));
}

void PrinterDialog::on_pushButton_saveAs_clicked()
{
    const QString path = FileChooser::getSaveFileName(nullptr, tr("File"), QString(), kLayoutFilter);
    if (!path.isEmpty())
        writeLayout(path);
}

void PrinterDialog::on_checkBox_recommendedWidth_stateChanged(int state)
{
    // With the recommended width on, layoutBarcode computes the width and writes it into this box,
    // so the operator cannot type one.
    ui->doubleSpinBox_barcodeWidth->setEnabled(state != Qt::Checked);
}

void PrinterDialog::on_btnMenuClose2_clicked()
{
    hide();
}

// The notes on the codes span the preview.
bool PrinterDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->frame_preview && event->type() == QEvent::Resize)
        placeCodeNotes();
    // Verdicts, red frames, quiet zones and notes follow each element the operator drags or places
    // with the position editor at once, not only at the next Refresh Preview; the log keeps to layouts.
    if (event->type() == QEvent::Move && !m_placing) {
        // The frame shares this filter, so the sender is compared with each element. Moves made by
        // updateLayout are kept out by m_placing; without it, codes would be judged while half of
        // the label is laid out.
        for (const LabelElement &e : m_elements) {
            if (watched == e.label) {
                showPlacements(false);
                break;
            }
        }
    }
    // The events are only observed: they go on to the base class and to their widget.
    return QDialog::eventFilter(watched, event);
}

void PrinterDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape takes the path of a window close, with its close event, instead of QDialog's own call
    // of reject().
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
