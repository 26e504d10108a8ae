/*
 * Fetches text documents and release downloads over Qt's network manager. Navigate resolves an
 * address with UrlFor: a path shaped like a release file starts a download into a QSaveFile with a
 * progress dialog, and any other path loads a document. A document's bytes are decoded by its
 * charset, cut down to the inner body when they look like HTML, and turned into Windows-1252
 * bytes. readyState_ is 1 while a page loads and kComplete once it ends, fails or is stopped;
 * document_ is filled on success, set empty for an HTTP error page, and left unset otherwise. At
 * most one page reply and one download run at a time, and the outcome of a download reaches the
 * user through MessageBoxes.
 */
#include "platform/qt_web_browser.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <array>

namespace orvel {

namespace {

// Characters of 0x80..0x9F; 0 where the code page leaves the byte undefined (it then stands
// for the control character of the same number, as on Windows).
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

const QString kDialogTitle = QStringLiteral("Atualização OrvelTool");
const QString kReleasePrefix = QStringLiteral("/files/OrvelTool v");
const QString kReleaseSuffix = QStringLiteral(".exe");

// Only a path with the prefix and the .exe suffix and a single name after "/files/" passes; a
// version part holding a slash, such as "v1/../x.exe", matches prefix and suffix but is refused by
// the slash check.
bool IsReleaseFile(const QUrl& url) {
    const QString path = url.path();
    if (!path.startsWith(kReleasePrefix) || !path.endsWith(kReleaseSuffix)) return false;
    // One plain file name right under /files: nothing that could climb out of our folder.
    const QString name = path.mid(QStringLiteral("/files/").size());
    return !name.contains(u'/') && !name.contains(u'\\');
}

// A reply with no HTTP status gives an invalid QVariant, which reads as 0, so callers treat it as
// below 400.
int HttpStatus(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Exact byte comparison, so the caller must lowercase the name and strip its quotes first, as
// Decode does; an empty charset matches none of these names.
bool IsWindows1252Name(const QByteArray& name) {
    // Browsers read Latin-1 and ASCII labels as Windows-1252 as well.
    for (const char* n : {"windows-1252", "cp1252", "iso-8859-1", "latin1", "l1", "us-ascii", "ascii"}) {
        if (name == n) return true;
    }
    return false;
}

// The last charset= parameter wins. Windows-1252 aliases use the table here, other names use any
// codec QStringDecoder knows, and everything else tries UTF-8, falling back to Windows-1252 on an
// invalid sequence so that every byte still becomes a character. Example: "text/html;
// charset=\"ISO-8859-1\"" gives iso-8859-1, which goes to FromWindows1252.
QString Decode(const QByteArray& bytes, const QString& contentType) {
    QByteArray charset;
    for (const QString& part : contentType.split(u';')) {
        const QString p = part.trimmed();
        if (p.startsWith(QStringLiteral("charset="), Qt::CaseInsensitive)) {
            // mid(8) skips the eight characters of "charset=".
            charset = p.mid(8).remove(u'"').trimmed().toLower().toLatin1();
        }
    }
    if (IsWindows1252Name(charset)) return FromWindows1252(bytes);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? FromWindows1252(bytes) : text;
}

// Returns the text between the first real body tag's '>' and the last "</body", or up to the end
// when no closing tag follows. With no body tag the whole html is returned; an opening tag that
// never closes gives an empty string.
QString InnerBody(const QString& html) {
    qsizetype open = 0;
    while ((open = html.indexOf(QStringLiteral("<body"), open, Qt::CaseInsensitive)) >= 0) {
        const qsizetype after = open + 5;
        // A "<body" at the very end of the text also stops the search; indexOf then finds no '>'
        // and the result is empty.
        if (after >= html.size() || html[after] == u'>' || html[after] == u'/' || html[after].isSpace()) break;
        open = after;  // <bodyx> is another tag
    }
    if (open < 0) return html;
    const qsizetype tagEnd = html.indexOf(u'>', open);
    if (tagEnd < 0) return QString();
    const qsizetype close = html.lastIndexOf(QStringLiteral("</body"), -1, Qt::CaseInsensitive);
    // A "</body" that lies before the opening tag's end is ignored. Example: "<body>hi" gives
    // tagEnd 5 and close -1, so end is 8 and mid(6, 2) returns "hi".
    const qsizetype end = close > tagEnd ? close : html.size();
    return html.mid(tagEnd + 1, end - tagEnd - 1);
}

// The declared MIME type decides first; without it, the first 64 characters are trimmed, a leading
// byte-order mark is dropped, and the text is checked for an html or doctype start.
bool LooksLikeHtml(const QString& text, const QString& contentType) {
    const QString mime = contentType.section(u';', 0, 0).trimmed().toLower();
    if (mime == QStringLiteral("text/html") || mime == QStringLiteral("application/xhtml+xml")) return true;
    QString start = text.left(64).trimmed();
    if (start.startsWith(QChar(0xFEFF))) start.remove(0, 1);
    return start.startsWith(QStringLiteral("<html"), Qt::CaseInsensitive) ||
           start.startsWith(QStringLiteral("<!doctype html"), Qt::CaseInsensitive);
}

}  // namespace

// Writes one byte per UTF-16 unit, except that a surrogate pair becomes a single '?'. ASCII and
// 0xA0..0xFF keep their value. Other characters are looked up in the table: a nonzero entry equal
// to c gives byte 0x80+k, and a control character at an undefined position k maps back to 0x80+k.
// Anything else, a lone surrogate included, becomes '?'.
std::string ToWindows1252(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += '?';  // one character outside the code page
            ++i;
            continue;
        }
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = '?';
        for (size_t k = 0; k < kHighControls.size(); ++k) {
            if ((kHighControls[k] != 0 && kHighControls[k] == c) || (kHighControls[k] == 0 && c == 0x80 + k)) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

// The inverse of ToWindows1252: only the defined entries of 0x80..0x9F change, and every other
// byte becomes the code point of equal value. Because the nonzero entries are distinct and all
// above 0xFF, each byte comes back unchanged from ToWindows1252.
QString FromWindows1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b <= 0x9F && kHighControls[b - 0x80] != 0) {
            out += QChar(kHighControls[b - 0x80]);
        } else {
            out += QChar(static_cast<char16_t>(b));
        }
    }
    return out;
}

// The result is Windows-1252 bytes, not UTF-8, whatever charset the server declared.
std::string DocumentBodyText(const QByteArray& bytes, const QString& contentType) {
    const QString text = Decode(bytes, contentType);
    return ToWindows1252(LooksLikeHtml(text, contentType) ? InnerBody(text) : text);
}

// ---------------------------------------------------------------------------- download

struct QtWebBrowser::Download {
    // A QPointer reads as null once the reply is deleted elsewhere; the handlers check it before
    // use.
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QSaveFile> file;  // discards its temporary file unless committed
    QPointer<QProgressDialog> dialog;
    QString target;
    bool elsewhere = false;  // in the fallback folder: the tool's own took no file
    // Bytes written to the file so far; OnDownloadFinished compares them with Content-Length and
    // refuses zero.
    qint64 written = 0;
};

QtWebBrowser::QtWebBrowser(MessageBoxes& boxes, QtWebBrowserOptions options, QObject* parent)
    : QObject(parent), boxes_(boxes), options_(std::move(options)) {
    // Replies are deleted by hand, through deleteLater in DropPage, OnPageFinished and
    // TakeDownload.
    manager_.setAutoDeleteReplies(false);
}

// The Download returned by TakeDownload dies here, so an uncommitted download loses its temporary
// file and no message is shown.
QtWebBrowser::~QtWebBrowser() {
    DropPage();
    TakeDownload();
}

QUrl QtWebBrowser::UrlFor(const std::string& address) const {
    const QString a = QString::fromStdString(address);
    if (options_.baseUrl.isEmpty()) return QUrl(QStringLiteral("https://") + a, QUrl::TolerantMode);
    const qsizetype slash = a.indexOf(u'/');
    return QUrl(options_.baseUrl + (slash < 0 ? QStringLiteral("/") : a.mid(slash)), QUrl::TolerantMode);
}

QProgressDialog* QtWebBrowser::DownloadProgress() const { return download_ ? download_->dialog.data() : nullptr; }

// Only a loading page is stopped; a download under way keeps running.
void QtWebBrowser::Stop() {
    if (!page_) return;
    DropPage();
    readyState_ = kComplete;  // the navigation has ended, without a document
}

void QtWebBrowser::Navigate(const std::string& address, std::optional<int> flags) {
    const QUrl url = UrlFor(address);
    if (IsReleaseFile(url)) {
        StartDownload(url);
        return;
    }
    LoadDocument(url, flags);
}

// ---------------------------------------------------------------------------- documents

void QtWebBrowser::DropPage() {
    // The collected bytes are cleared even when no reply is pending.
    pageBytes_.clear();
    if (!page_) return;
    QNetworkReply* reply = page_;
    page_ = nullptr;
    reply->disconnect(this);  // abort() reports synchronously; this navigation is over for us
    reply->abort();
    reply->deleteLater();
}

void QtWebBrowser::LoadDocument(const QUrl& url, std::optional<int> flags) {
    DropPage();
    document_.reset();
    // document_ was just reset, so an invalid URL ends at once with no document.
    if (!url.isValid()) {
        readyState_ = kComplete;
        return;
    }
    readyState_ = 1;  // loading
    QNetworkRequest request(url);
    const int f = flags.value_or(0);
    // The flag bits turn into Qt cache attributes; without flags, Qt's default cache behaviour
    // applies.
    if (f & kNoReadFromCache) {
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    }
    if (f & kNoWriteToCache) request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    page_ = manager_.get(request);
    connect(page_, &QNetworkReply::readyRead, this, &QtWebBrowser::OnPageData);
    connect(page_, &QNetworkReply::finished, this, &QtWebBrowser::OnPageFinished);
}

// When the total passes kMaxDocumentBytes the reply is dropped and the navigation ends; document_
// stays unset from LoadDocument.
void QtWebBrowser::OnPageData() {
    if (!page_) return;
    pageBytes_ += page_->readAll();
    if (pageBytes_.size() > kMaxDocumentBytes) {
        DropPage();
        readyState_ = kComplete;  // no document
    }
}

void QtWebBrowser::OnPageFinished() {
    if (!page_) return;
    pageBytes_ += page_->readAll();
    // A reply without an HTTP status has status 0 here, so only a network error or the size limit
    // fails it.
    const bool ok = page_->error() == QNetworkReply::NoError && HttpStatus(page_) < 400 &&
                    pageBytes_.size() <= kMaxDocumentBytes;
    const QString contentType = page_->header(QNetworkRequest::ContentTypeHeader).toString();
    if (ok) {
        document_ = DocumentBodyText(pageBytes_, contentType);
    } else if (HttpStatus(page_) >= 400 && pageBytes_.size() <= kMaxDocumentBytes) {
        // The server's error page is loaded like any page, but it is not the version file:
        // its text is never taken for one.
        document_ = std::string();
    }
    page_->deleteLater();
    page_ = nullptr;
    pageBytes_.clear();
    readyState_ = kComplete;
}

// ---------------------------------------------------------------------------- downloads

void QtWebBrowser::StartDownload(const QUrl& url) {
    if (download_) return;  // one at a time; the one under way has its own dialog
    const QString name = url.fileName();
    std::unique_ptr<Download> d = OpenDownloadFile(name);
    if (!d) return;

    QNetworkRequest request(url);
    // The reply aborts when no data moves for kDownloadStallMs; OnDownloadFinished reports that as
    // a failed connection unless a status of 400 or more had arrived.
    request.setTransferTimeout(kDownloadStallMs);
    d->reply = manager_.get(request);
    // A range of 0..0 shows a busy indicator until OnDownloadData learns the length.
    d->dialog = new QProgressDialog(QStringLiteral("Baixando %1…").arg(name), QStringLiteral("Cancelar"), 0, 0);
    d->dialog->setWindowTitle(kDialogTitle);
    // Without these the dialog would hide or reset itself at its maximum; a minimum duration of 0
    // shows it at once.
    d->dialog->setAutoClose(false);
    d->dialog->setAutoReset(false);
    d->dialog->setMinimumDuration(0);
    download_ = std::move(d);

    QNetworkReply* reply = download_->reply;
    connect(reply, &QNetworkReply::readyRead, this, &QtWebBrowser::OnDownloadData);
    connect(reply, &QNetworkReply::finished, this, &QtWebBrowser::OnDownloadFinished);
    connect(download_->dialog, &QProgressDialog::canceled, this, &QtWebBrowser::CancelDownload);
    download_->dialog->show();
}

// Tries the configured folder or the application's folder first, then the fallback folder, created
// if needed, but only when it is a different absolute folder. When both fail, the last file's
// error is reported and null returned, so StartDownload sends no request.
std::unique_ptr<QtWebBrowser::Download> QtWebBrowser::OpenDownloadFile(const QString& name) {
    const QString own =
        options_.downloadFolder.isEmpty() ? QCoreApplication::applicationDirPath() : options_.downloadFolder;
    auto d = std::make_unique<Download>();
    d->target = QDir(own).filePath(name);
    d->file = std::make_unique<QSaveFile>(d->target);
    if (d->file->open(QIODevice::WriteOnly)) return d;
    // An installed tool's folder belongs to the system.
    const QString fallback = options_.fallbackFolder.isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                                 : options_.fallbackFolder;
    if (!fallback.isEmpty() && QDir(fallback).absolutePath() != QDir(own).absolutePath()) {
        QDir().mkpath(fallback);
        d->target = QDir(fallback).filePath(name);
        d->file = std::make_unique<QSaveFile>(d->target);
        d->elsewhere = true;
        if (d->file->open(QIODevice::WriteOnly)) return d;
    }
    Report(QStringLiteral("Não foi possível fazer o download do OrvelTool.\r\nNão foi possível gravar %1:\r\n%2")
               .arg(QDir::toNativeSeparators(d->target), d->file->errorString()),
           MB_ICONHAND);
    return nullptr;
}

void QtWebBrowser::OnDownloadData() {
    if (!download_ || !download_->reply) return;
    QNetworkReply* reply = download_->reply;
    const QByteArray chunk = reply->readAll();
    // The chunk is still read so that the reply's buffer does not grow with the error page.
    if (HttpStatus(reply) >= 400) return;  // an error page: never written, reported when finished
    if (download_->file->write(chunk) != chunk.size()) {
        EndDownload(QStringLiteral("Não foi possível gravar %1:\r\n%2")
                        .arg(QDir::toNativeSeparators(download_->target), download_->file->errorString()));
        return;
    }
    download_->written += chunk.size();
    if (download_->dialog) {
        // In KiB, which keeps the dialog's int range clear of large files; Qt's own progress
        // signal is throttled and can miss a burst.
        const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // Example: a length of 5000 bytes sets a maximum of 5, and the value after all 5000 bytes
        // is 4; a missing or zero length keeps the busy indicator.
        if (total > 0) download_->dialog->setMaximum(static_cast<int>(total / 1024) + 1);
        download_->dialog->setValue(static_cast<int>(download_->written / 1024));
    }
}

void QtWebBrowser::OnDownloadFinished() {
    if (!download_ || !download_->reply) return;
    QNetworkReply* reply = download_->reply;
    const int status = HttpStatus(reply);
    // Checks run in order: network failure without an HTTP error, then the HTTP status, the
    // remaining data, the length, and finally an empty file.
    if (reply->error() != QNetworkReply::NoError && status < 400) {
        EndDownload(QStringLiteral("A conexão falhou: %1").arg(reply->errorString()));
        return;
    }
    if (status >= 400) {
        EndDownload(QStringLiteral("O servidor respondeu HTTP %1.").arg(status));
        return;
    }
    OnDownloadData();  // whatever is still buffered
    // A write failure in OnDownloadData has already ended the download.
    if (!download_) return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool compressed = reply->hasRawHeader("Content-Encoding");  // the length counts compressed bytes
    // Without a Content-Length header any size is accepted except zero.
    if (length.isValid() && !compressed && length.toLongLong() != download_->written) {
        EndDownload(QStringLiteral("O arquivo chegou incompleto (%1 de %2 bytes).")
                        .arg(download_->written)
                        .arg(length.toLongLong()));
        return;
    }
    if (download_->written == 0) {
        EndDownload(QStringLiteral("O servidor enviou um arquivo vazio."));
        return;
    }
    EndDownload(QString());
}

void QtWebBrowser::EndDownload(QString failure) {
    std::unique_ptr<Download> d = TakeDownload();
    if (!d) return;
    // An empty failure means success; commit moves the temporary file onto the target, and a
    // failed commit becomes the failure instead.
    if (failure.isEmpty() && !d->file->commit()) {
        failure = QStringLiteral("Não foi possível gravar %1:\r\n%2")
                      .arg(QDir::toNativeSeparators(d->target), d->file->errorString());
    }
    const QString target = d->target;
    const bool elsewhere = d->elsewhere;
    d.reset();  // an uncommitted file takes its temporary name with it
    // Logged only for a successful download to the fallback folder, before the message box.
    if (failure.isEmpty() && elsewhere && host_.log) {
        host_.log(QStringLiteral("A pasta do OrvelTool não permite gravação: o download foi salvo em %1")
                      .arg(QDir::toNativeSeparators(target))
                      .toStdString());
    }
    if (failure.isEmpty()) {
        Report(QStringLiteral("Download concluído.\r\nO arquivo foi salvo em:\r\n%1").arg(QDir::toNativeSeparators(target)),
               MB_ICONASTERISK);
    } else {
        Report(QStringLiteral("Não foi possível fazer o download do OrvelTool.\r\n") + failure, MB_ICONHAND);
    }
}

// Cancelling shows no message; the returned Download dies at once and discards its temporary file.
void QtWebBrowser::CancelDownload() { TakeDownload(); }

std::unique_ptr<QtWebBrowser::Download> QtWebBrowser::TakeDownload() {
    // download_ is cleared first, so any handler that runs while the reply or dialog is torn down
    // finds no download.
    std::unique_ptr<Download> d = std::move(download_);
    if (!d) return d;
    if (d->reply) {
        d->reply->disconnect(this);  // abort() reports synchronously
        if (!d->reply->isFinished()) d->reply->abort();
        d->reply->deleteLater();
    }
    if (d->dialog) {
        d->dialog->disconnect(this);
        d->dialog->hide();
        d->dialog->deleteLater();  // we may be inside one of its signals
    }
    return d;
}

void QtWebBrowser::Report(const QString& text, uint32_t icon) {
    // A download ends whenever its reply does, also inside a receive event of a running job.
    auto show = [&boxes = boxes_, t = text.toStdString(), icon] {
        boxes.Show(t, kDialogTitle.toStdString(), MB_OK | icon);
    };
    if (host_.runAtTopLevel) host_.runAtTopLevel(show);
    else show();
}

}  // namespace orvel
