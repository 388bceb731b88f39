#pragma once
// The file dialogs the program opens, behind one seam so that tests can
// answer them.
#include <QString>

#include <functional>

class QWidget;

class FileChooser
{
public:
    using Handler = std::function<QString(QWidget *parent, const QString &caption, const QString &dir,
                                          const QString &filter)>;

    // An empty result means the operator cancelled.
    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter);
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter);

    // Tests: answer the next dialogs instead of showing them; empty handlers restore the real ones.
    static void setOpenHandler(Handler handler);
    static void setSaveHandler(Handler handler);
};
