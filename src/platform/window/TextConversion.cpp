/*
 * Carries text between local 8-bit byte strings and widget strings; on the way out, separators
 * first become '\n', then the platform's line break.
 */
#include "TextConversion.h"

#include "PlatformText.h"

QString ToWidgetText(const CString& text) {
    // The length is given, so a zero byte inside the text does not end it.
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

CString FromWidgetText(const QString& text) {
    // A text document separates paragraphs and soft lines with characters of its own.
    QString plain = text;
    plain.replace(QChar::ParagraphSeparator, QChar('\n'));
    plain.replace(QChar::LineSeparator, QChar('\n'));
    const QByteArray bytes = plain.toLocal8Bit();
    CString result(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // With "\r\n" as the break, "a\nb" (3 bytes) becomes "a\r\nb" (4); with "\n" the copy is
    // skipped.
    if (kLineBreak != "\n") {
        CString converted;
        for (const char c : result) {
            if (c == '\n') {
                converted += kLineBreak;
            } else {
                converted += c;
            }
        }
        result = std::move(converted);
    }
    return result;
}
