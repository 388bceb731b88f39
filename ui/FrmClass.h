#pragma once
// The frame every dialog of the program is shown in: the toolkit's modal
// shell with a title bar, hosting one dialog T and returning its result.
//
//   FrmClass<FrmAbout> frm(this);
//   QUIWidgetData data; data.title = tr("About");
//   frm.setWidgetData(data);
//   if (frm.exec() == 1) ... frm.dialog ...
#include "QUIHelper.h"
#include "QUIWidget.h"

#include <QDialog>
#include <QVariant>

template <typename T>
class FrmClass : public QUIWidget
{
public:
    explicit FrmClass(QWidget *parent) : QUIWidget(parent)
    {
        // The toolkit forgets the parent when it is destroyed: no later box uses it.
        QUIHelper::centerBaseForm = parent;
        dialog = new T(nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // From here on the frame owns the dialog.
        setMainWidget(dialog);
        QObject::connect(dialog, &QDialog::accepted, this, &QDialog::accept);
        QObject::connect(dialog, &QDialog::rejected, this, &QDialog::reject);
        dialog->setProperty("form", "context");
        QUIHelper::setFormInCenter(this);
    }

    // Valid until the frame is destroyed: callers read results from it after exec().
    T *dialog = nullptr;
};
