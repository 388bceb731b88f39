#pragma once
#include "KFramelessDialog.h"

class QLabel;
class QUICountdown;
class QUITitleBar;

// A small non-modal notice that closes itself after a number of seconds and
// deletes itself when closed.
class QUITipBox : public KFramelessDialog
{
    Q_OBJECT
public:
    explicit QUITipBox(QWidget *parent = nullptr);

    void setTip(const QString &title, const QString &text, int closeSec);
    QString text() const;

private:
    void updateTitle();

    QUITitleBar *m_titleBar;
    QLabel *m_text;
    QUICountdown *m_countdown;
    QString m_title;
};
