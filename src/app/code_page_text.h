// Crossings between the core's code page 936 bytes and QString. Every crossing names its code
// page (the build forbids implicit ones). GUI thread or any thread: these are pure functions.
#pragma once

#include <QString>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/result.h"

namespace pomwix::app {

// Code page 936 bytes for display. ASCII text (status texts, numbers) takes a fast path; bytes
// the code page does not hold show as U+FFFD instead of vanishing.
inline QString textFromGbk(std::string_view gbk) {
    if (std::all_of(gbk.begin(), gbk.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(gbk.data(), static_cast<qsizetype>(gbk.size()));
    return QString::fromStdString(gbkToUtf8Lossy(gbk));
}

// A message text of the core for a message box: its CR LF, lone CR and lone LF all break the line.
inline QString messageFromGbk(std::string_view gbk) {
    QString text = textFromGbk(gbk);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Text typed into the window, as code page 936 bytes; fails on a character the code page lacks.
inline Result<std::string> gbkFromText(const QString& text) { return utf8ToGbk(text.toStdString()); }

// UTF-8 text of the core (error messages, reasons).
inline QString textFromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace pomwix::app
