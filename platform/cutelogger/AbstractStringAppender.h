#pragma once
#include "AbstractAppender.h"

#include <QHash>
#include <shared_mutex>
#include <QVector>

// An appender that turns a record into a line of text by a format string.
//
// Placeholders:
//   %{time}                 ISO time with milliseconds
//   %{time}{<format>}       the record's time in a QDateTime format
//   %{type}    level name ("Trace" .. "Fatal")    %{Type}    upper case ("TRACE")
//   %{typeOne} first letter, lower case ("t")     %{TypeOne} first letter, upper case
//   %{category} %{line} %{file} (name without folders) %{function} %{message}
// Any placeholder takes a field width after a colon: %{type:-5} pads on the
// right (left-aligned), %{line:4} pads on the left. Longer values are kept whole.
// Unknown placeholders are copied as they are.
//
// A format can be set per category; records of other categories use the
// default format.
class CUTELOGGER_EXPORT AbstractStringAppender : public AbstractAppender
{
public:
    AbstractStringAppender();
    ~AbstractStringAppender() override;

    static QString defaultFormat();

    QString format() const;
    void setFormat(const QString &format);
    QString categoryFormat(const QString &category) const;
    void setCategoryFormat(const QString &category, const QString &format);
    void clearCategoryFormat(const QString &category);

    // The text of one record: the category's format, else the default one.
    QString formattedString(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                            const char *function, const QString &category, const QString &message) const;

    // "void Ns::Cls::fn(int) const" -> "Ns::Cls::fn".
    static QString stripFunctionName(const char *function);

    struct Token
    {
        enum Kind { Text, Time, Type, TypeUpper, TypeOne, TypeOneUpper, Category, Line, File, Function, Message };
        Kind kind = Text;
        QString text; // literal text, or the time format
        int width = 0;
    };
    struct Format
    {
        QString source;
        QVector<Token> tokens;
    };
    static Format parseFormat(const QString &format);

private:
    mutable std::shared_mutex m_formatLock;
    Format m_format;
    QHash<QString, Format> m_categoryFormats;
};
