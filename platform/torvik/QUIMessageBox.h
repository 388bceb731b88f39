#pragma once
#include "KFramelessDialog.h"

class QLabel;
class QPushButton;
class QUICountdown;
class QUITitleBar;

// The toolkit's message box: title bar, a drawn icon, the text and OK (and
// Cancel for questions). A close countdown, when given, shows on OK and
// rejects the box at zero.
class QUIMessageBox : public KFramelessDialog
{
    Q_OBJECT
public:
    enum Kind { Info, Warning, Error, Question };

    explicit QUIMessageBox(Kind kind, QWidget *parent = nullptr);

    void setMessage(const QString &title, const QString &text, int closeSec);
    Kind kind() const { return m_kind; }
    QString text() const;

    static QPixmap kindIcon(Kind kind, int size);
    static const char *kindName(Kind kind);

private:
    void updateOkText();

    Kind m_kind;
    QUITitleBar *m_titleBar;
    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    QUICountdown *m_countdown;
};
