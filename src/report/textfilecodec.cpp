#include "textfilecodec.h"

#include "common/atomicfile.h"
#include "common/textutil.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <stdexcept>

namespace {

QString Decode1252(std::string_view pBytes)
{
    QString lText;
    lText.reserve(static_cast<qsizetype>(pBytes.size()));
    for (const char lChar : pBytes)
        lText += QChar(Windows1252ToUnicode(static_cast<unsigned char>(lChar)));
    return lText;
}

// False when some character has no place in Windows-1252.
bool Encode1252(const QString& pText, std::string& pBytes)
{
    pBytes.clear();
    pBytes.reserve(static_cast<size_t>(pText.size()));
    for (const QChar lChar : pText) {
        const int lByte = UnicodeToWindows1252(lChar.unicode());
        if (lByte < 0)
            return false;
        pBytes += static_cast<char>(lByte);
    }
    return true;
}

bool StartsWith(std::string_view pBytes, std::string_view pPrefix)
{
    return pBytes.substr(0, pPrefix.size()) == pPrefix;
}

constexpr std::string_view cBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view cBomUtf16LE = "\xFF\xFE";
constexpr std::string_view cBomUtf16BE = "\xFE\xFF";

QString DecodeWith(QStringConverter::Encoding pEncoding, std::string_view pBytes, bool& pValid)
{
    // Stateless: a sequence cut off at the end of the file counts as invalid.
    // The mark is already cut off: a U+FEFF after it is text and is kept.
    QStringDecoder lDecoder(pEncoding, QStringConverter::Flag::Stateless |
                                           QStringConverter::Flag::ConvertInitialBom);
    QString lText =
        lDecoder.decode(QByteArrayView(pBytes.data(), static_cast<qsizetype>(pBytes.size())));
    pValid = !lDecoder.hasError();
    return lText;
}

} // namespace

tyDecodedTextFile DecodeTextFile(const std::string& pBytes)
{
    tyDecodedTextFile lResult;
    const std::string_view lBytes(pBytes);
    QString lText;
    bool lValid = true;
    if (StartsWith(lBytes, cBomUtf8)) {
        lResult.Encoding = TTextEncoding::Utf8Bom;
        lText = DecodeWith(QStringConverter::Utf8, lBytes.substr(3), lValid);
    } else if (StartsWith(lBytes, cBomUtf16LE)) {
        lResult.Encoding = TTextEncoding::Utf16LE;
        lText = DecodeWith(QStringConverter::Utf16LE, lBytes.substr(2), lValid);
    } else if (StartsWith(lBytes, cBomUtf16BE)) {
        lResult.Encoding = TTextEncoding::Utf16BE;
        lText = DecodeWith(QStringConverter::Utf16BE, lBytes.substr(2), lValid);
    } else {
        lText = DecodeWith(QStringConverter::Utf8, lBytes, lValid);
        lResult.Encoding = TTextEncoding::Utf8;
        if (!lValid) {
            lText = Decode1252(lBytes);
            lResult.Encoding = TTextEncoding::Windows1252;
        }
    }
    // A file with a mark but broken content keeps what could be decoded
    // (replacement characters included): the user sees it and can mend it.

    qsizetype lStart = 0;
    const qsizetype lSize = lText.size();
    for (qsizetype i = 0; i < lSize; ++i) {
        const QChar lChar = lText.at(i);
        if (lChar != QLatin1Char('\r') && lChar != QLatin1Char('\n'))
            continue;
        lResult.Lines.push_back(lText.mid(lStart, i - lStart).toStdString());
        if (lChar == QLatin1Char('\r') && i + 1 < lSize && lText.at(i + 1) == QLatin1Char('\n'))
            ++i;
        lStart = i + 1;
    }
    if (lStart < lSize)
        lResult.Lines.push_back(lText.mid(lStart).toStdString());
    return lResult;
}

std::string EncodeTextFile(const TStringList& pLines, TTextEncoding pEncoding)
{
    // QString::fromStdString drops a U+FEFF at the start of its text; a line
    // may begin with one, and it must be written back.
    QStringDecoder lUtf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    QString lText;
    for (const std::string& lLine : pLines)
        lText += lUtf8.decode(QByteArrayView(lLine.data(), static_cast<qsizetype>(lLine.size()))) +
                 QStringLiteral("\r\n");

    auto lEncode = [&lText](QStringConverter::Encoding pTo, std::string_view pBom) {
        QStringEncoder lEncoder(pTo, QStringConverter::Flag::Stateless);
        const QByteArray lBytes = lEncoder.encode(lText);
        return std::string(pBom) +
               std::string(lBytes.constData(), static_cast<size_t>(lBytes.size()));
    };
    switch (pEncoding) {
    case TTextEncoding::Utf8Bom:
        return lEncode(QStringConverter::Utf8, cBomUtf8);
    case TTextEncoding::Utf16LE:
        return lEncode(QStringConverter::Utf16LE, cBomUtf16LE);
    case TTextEncoding::Utf16BE:
        return lEncode(QStringConverter::Utf16BE, cBomUtf16BE);
    case TTextEncoding::Windows1252: {
        std::string lBytes;
        if (Encode1252(lText, lBytes))
            return lBytes;
        return lEncode(QStringConverter::Utf8, {});
    }
    case TTextEncoding::Utf8:
        break;
    }
    return lEncode(QStringConverter::Utf8, {});
}

void WriteWholeFile(const std::string& pPath, const std::string& pBytes)
{
    // Replaced in one step, so that a full disk never leaves half a text.
    WriteFileAtomically(pPath, pBytes, 0600);
}
