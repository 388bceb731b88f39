/*
 * Passes a request for a file name to the handler set for it, or to the matching QFileDialog
 * function when that handler is empty. The open and save handlers are independent, so replacing
 * one leaves the other dialog real.
 */
#include "FileChooser.h"

#include <QFileDialog>

namespace {

// Built empty at the first call, so a setter can run however early; the reference lets it replace
// the handler in place.
FileChooser::Handler &openHandler()
{
    static FileChooser::Handler h;
    return h;
}

FileChooser::Handler &saveHandler()
{
    static FileChooser::Handler h;
    return h;
}

} // namespace

QString FileChooser::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter)
{
    if (openHandler())
        return openHandler()(parent, caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString FileChooser::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter)
{
    if (saveHandler())
        return saveHandler()(parent, caption, dir, filter);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

void FileChooser::setOpenHandler(Handler handler)
{
    openHandler() = std::move(handler);
}

void FileChooser::setSaveHandler(Handler handler)
{
    saveHandler() = std::move(handler);
}
