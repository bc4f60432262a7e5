/*
 * Helpers that read source-file dates into QDate and write them back as yyyy-mm-dd, turn the
 * build's KVT_VERSION into grouped text and compare dotted versions, report file times, sizes and
 * listings, reset a DataSet, and read the user's login, domain and address from the system. Date
 * reading first tries a fast in-place path, then rebuilds the text as day/month/year for
 * fromDayMonthYear. Version comparison goes through parseGroups. The two window checks share
 * findWindow and speak to the user through the Context's user port.
 */
#include "uFuncoes.h"

#include "DataSet.h"
#include "IniFile.h"
#include "Context.h"
#include "UserPort.h"
#include "uDataModulo.h"
#include "uFunString.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QWindow>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

#ifndef KVT_VERSION
#define KVT_VERSION "0.0.0.0"
#endif

namespace {

// Day, month and year separated by "/", each part digits with blanks around, as the regional short-date
// conversion reads them; a two-digit year falls into the 1950-2049 window.
QDate fromDayMonthYear(const QString& text) {
    // Exactly three parts are required, so "1/2/3/4" or "12/2024" give the null date.
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 3)
        return {};
    int v[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QString p = parts.at(i).trimmed();
        // A part longer than four characters is rejected before toInt, so no part can overflow.
        if (p.isEmpty() || p.size() > 4)
            return {};
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
        v[i] = p.toInt();
        // Only a year of one or two digits is windowed: "05/03/49" gives 2049 and "05/03/50" gives
        // 1950, while "0049" stays year 49.
        if (i == 2 && p.size() <= 2)
            v[i] += v[i] < 50 ? 2000 : 1900;
    }
    // Year 0 is refused, whether it comes from "0000" or from "000", which is not windowed.
    if (v[2] < 1)
        return {};
    // QDate checks the day against the month and leap years, so 29/02/2023 comes out null.
    const QDate d(v[2], v[1], v[0]);
    return d.isValid() ? d : QDate();
}

QDateTime twoSecondResolution(const QDateTime& t) {
    if (!t.isValid())
        return {};
    // Milliseconds are dropped and an odd second goes down by one: 10:15:37.900 becomes 10:15:36.
    const QDateTime local = t.toLocalTime();
    const QTime tm = local.time();
    return QDateTime(local.date(), QTime(tm.hour(), tm.minute(), tm.second() - tm.second() % 2));
}

bool parseGroups(const QString& v, std::vector<qint64>& groups) {
    groups.clear();
    const QString t = v.trimmed();
    if (t.isEmpty())
        return false;
    // The text is split at every dot, so an empty group ("1..2", "1.") makes the whole text
    // unreadable. The limit of nine digits keeps each group well within qint64.
    for (const QString& g : t.split(QLatin1Char('.'))) {
        const QString s = g.trimmed();
        if (s.isEmpty() || s.size() > 9)
            return false;
        for (QChar c : s)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        groups.push_back(s.toLongLong());
    }
    return true;
}

// Top-level windows are scanned in Qt's order and the first match wins; without a QGuiApplication
// there is nothing to scan.
QWindow* findWindow(const std::function<bool(QWindow*)>& match) {
    if (!QGuiApplication::instance())
        return nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (match(w))
            return w;
    return nullptr;
}

} // namespace

QDate RetornaStringToDate(const QString& texto) {
    // The forms an import meets in nearly every row, AAAA-MM-DD and AAAAMMDD with nothing but digits, read in place:
    // the same date the general way below gives them.
    const auto algarismo = [&texto](qsizetype i) { return texto.at(i) >= u'0' && texto.at(i) <= u'9'; };
    const auto numero = [&texto](qsizetype i, qsizetype n) {
        int v = 0;
        for (qsizetype k = i; k < i + n; ++k)
            v = v * 10 + (texto.at(k).unicode() - u'0');
        return v;
    };
    // Dashes at positions 4 and 7 select AAAA-MM-DD; any other eight-character text is tried as
    // AAAAMMDD.
    const bool comTracos = texto.size() == 10 && texto.at(4) == u'-' && texto.at(7) == u'-';
    if (comTracos || texto.size() == 8) {
        const qsizetype mes = comTracos ? 5 : 4;
        const qsizetype dia = comTracos ? 8 : 6;
        bool digitos = true;
        // Every character other than those two dashes must be a digit; a blank or slash anywhere
        // sends the text to the general path below.
        for (qsizetype i = 0; i < texto.size() && digitos; ++i)
            digitos = (comTracos && (i == 4 || i == 7)) || algarismo(i);
        if (digitos) {
            const int ano = numero(0, 4);
            // Year 0000 is refused here, as the general path refuses it too.
            if (ano < 1)
                return {};
            const QDate d(ano, numero(mes, 2), numero(dia, 2));
            return d.isValid() ? d : QDate();
        }
    }
    // Only digits, blanks, "/" and "-" may pass, and SomenteDigitos also rejects the empty text.
    if (!SomenteDigitos(texto, QStringLiteral("/-")) || texto == QLatin1String("0000-00-00"))
        return {};
    QString dmy;
    // A ten-character text with a slash is taken as written, dd/mm/yyyy. One with dashes is
    // rearranged: "2024- 3-05" gives "05/ 3/2024", whose blanks fromDayMonthYear trims.
    if (texto.size() == 10) {
        if (texto.contains(QLatin1Char('/')))
            dmy = texto;
        else if (texto.contains(QLatin1Char('-')))
            dmy = texto.right(2) + QLatin1Char('/') + texto.mid(5, 2) + QLatin1Char('/') + texto.left(4);
        else
            return {};
    } else if (texto.size() == 8) {
        // Eight characters that failed the fast path, such as digits with blanks among them, are
        // rearranged the same way as yyyymmdd.
        dmy = texto.right(2) + QLatin1Char('/') + texto.mid(4, 2) + QLatin1Char('/') + texto.left(4);
    } else {
        return {};
    }
    return fromDayMonthYear(dmy);
}

QString RetornaStringDataFormato_AAAA_MM_DD(const QString& texto) {
    const QDate d = RetornaStringToDate(texto);
    if (!d.isValid())
        return QStringLiteral("0000-00-00");
    // Called for every date of an import: formatted without the text machinery of QString::arg.
    const int ano = d.year();
    // A year outside 1-9999 would not fit the fixed four-digit writer below, so snprintf writes it
    // at whatever width it needs.
    if (ano < 1 || ano > 9999) {
        char texto10[32];
        const int n = std::snprintf(texto10, sizeof texto10, "%04d-%02d-%02d", ano, d.month(), d.day());
        return QString::fromLatin1(texto10, n);
    }
    // poe writes exactly ten characters. It fills each field from its last digit backwards, then
    // moves past it, so month 3 becomes "03".
    QString saida(10, Qt::Uninitialized);
    QChar* p = saida.data();
    const auto poe = [&p](int valor, int casas) {
        for (int k = casas - 1; k >= 0; --k, valor /= 10)
            p[k] = QLatin1Char(char('0' + valor % 10));
        p += casas;
    };
    poe(ano, 4);
    *p++ = u'-';
    poe(d.month(), 2);
    *p++ = u'-';
    poe(d.day(), 2);
    return saida;
}

QDateTime DataHoraInternet(const Context& ctx) {
    return ctx.RelogioFixo.isValid() ? ctx.RelogioFixo : QDateTime::currentDateTime();
}

QString VersaoAtual() {
    return VersaoEmGrupos(QStringLiteral(KVT_VERSION));
}

QString VersaoEmGrupos(const QString& versao) {
    const QStringList parts = versao.split(QLatin1Char('.'));
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // A part that is missing, not a number or negative counts as 0, and parts beyond the
        // fourth are ignored. Adding 100 and keeping two digits pads a group: 7 gives "107", then
        // "07".
        int v = i < parts.size() ? parts.at(i).trimmed().toInt(&ok) : 0;
        if (!ok || v < 0)
            v = 0;
        out << QString::number(v + 100).mid(1, 2);
    }
    return out.join(QLatin1Char('.'));
}

QString FormataVersao(const QString& texto) {
    // mid returns "" past the end, so a shorter text still gets three dots: "11" gives "1.1..".
    return texto.mid(0, 1) + QLatin1Char('.') + texto.mid(1, 1) + QLatin1Char('.') + texto.mid(2, 1) +
           QLatin1Char('.') + texto.mid(3, 1);
}

int ComparaVersoes(const QString& a, const QString& b, bool* ok) {
    std::vector<qint64> ga;
    std::vector<qint64> gb;
    // When a cannot be read, b is never parsed, and either failure reports the pair as unreadable.
    const bool readable = parseGroups(a, ga) && parseGroups(b, gb);
    if (ok)
        *ok = readable;
    if (!readable)
        return 0;
    // The shorter list counts as padded with zeros, so "1.2" equals "1.2.0", and "1.10" is greater
    // than "1.9" because groups compare as numbers.
    const size_t n = std::max(ga.size(), gb.size());
    for (size_t i = 0; i < n; ++i) {
        const qint64 x = i < ga.size() ? ga[i] : 0;
        const qint64 y = i < gb.size() ? gb[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool VersaoMaisNova(const QString& publicada, const QString& atual) {
    bool ok = false;
    return ComparaVersoes(publicada, atual, &ok) > 0 && ok;
}

QDateTime DataDoArquivo(const QString& arquivo) {
    const QFileInfo info(arquivo);
    if (arquivo.isEmpty() || !info.exists())
        return {};
    return twoSecondResolution(info.fileTime(QFileDevice::FileModificationTime));
}

QDateTime DataDeCriacao(const QString& arquivo) {
    const QFileInfo info(arquivo);
    if (arquivo.isEmpty() || !info.exists())
        return {};
    QDateTime t = info.fileTime(QFileDevice::FileBirthTime);
    if (!t.isValid())
        t = info.fileTime(QFileDevice::FileModificationTime);
    return twoSecondResolution(t);
}

qint64 xFileSize(const QString& arquivo) {
    if (arquivo.isEmpty())
        return -1;
    const QFileInfo info(arquivo);
    // On this platform Qt calls a file hidden when its name starts with a dot.
    if (!info.exists() || !info.isFile() || info.isHidden())
        return -1;
    return info.size();
}

void ListarArquivos(const QString& Diretorio, bool Sub, QStringList& Lista) {
    // The last "/" or "\" splits the argument: "/data/KVT*.zib" gives folder "/data" and mask
    // "KVT*.zib". With no separator the mask is searched in the current folder, and an empty
    // folder or mask part lists nothing.
    const qsizetype slash = std::max(Diretorio.lastIndexOf(QLatin1Char('/')), Diretorio.lastIndexOf(QLatin1Char('\\')));
    const QString folder = slash < 0 ? QStringLiteral(".") : Diretorio.left(slash);
    const QString mask = slash < 0 ? Diretorio : Diretorio.mid(slash + 1);
    if (folder.isEmpty() || mask.isEmpty())
        return;
    QDir dir(folder);
    if (!dir.exists())
        return;
    // Hidden and system files are included, and the mask is matched with QDir's wildcards.
    const QFileInfoList files =
        dir.entryInfoList(QStringList{mask}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files)
        Lista << folder + QLatin1Char('/') + f.fileName();
    if (!Sub)
        return;
    const QFileInfoList subs =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    // Symbolic links to folders are not followed. Each subfolder's files come after all the files
    // of the folder itself.
    for (const QFileInfo& s : subs)
        if (!s.isSymLink())
            ListarArquivos(folder + QLatin1Char('/') + s.fileName() + QLatin1Char('/') + mask, true, Lista);
}

void LimpaDataSet(DataSet& dataSet) {
    dataSet.close();
    dataSet.clearFields();
    dataSet.setIndexName(QString());
    dataSet.setFiltered(false);
    dataSet.setFilter(Filter());
}

QString UserName() {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* result = nullptr;
    // When the lookup fails, USER is tried. When that is empty too, the error code is returned as
    // text, or ENOENT when no entry was found.
    const int rc = getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result);
    if (rc == 0 && result && result->pw_name)
        return QString::fromLocal8Bit(result->pw_name).left(20);
    const QString env = qEnvironmentVariable("USER");
    if (!env.isEmpty())
        return env.left(20);
    return QString::number(rc != 0 ? rc : ENOENT);
}

QString DominioRede() {
    // An unset variable gives the placeholder text, while one set to empty gives "".
    if (!qEnvironmentVariableIsSet("USERDOMAIN"))
        return QStringLiteral("%USERDOMAIN%");
    return qEnvironmentVariable("USERDOMAIN").left(30);
}

QString IP_Local() {
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        // Interfaces that are down or are loopback are skipped. The first IPv4 address of the
        // first remaining interface, in the system's order, is returned.
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                return a.toString();
        }
    }
    return {};
}

bool IsFileInUse(const Context& ctx, const QString& titulo) {
    // The title of the application stays as it is: it captions every message and is printed on receipts.
    if (!findWindow([&](QWindow* w) { return w->title() == titulo; }))
        return false;
    ctx.usuario().message(QStringLiteral("sistema ja esta aberto"));
    return true;
}

bool ArquivoPreCarregado(const Context& ctx, const QString& arquivo) {
    const QString base = QFileInfo(arquivo).completeBaseName();
    // Window object names are compared, ignoring case, with the file name minus its last
    // extension: "kvt.app.exe" matches "kvt.app". An empty base name matches nothing.
    QWindow* w = findWindow(
        [&](QWindow* win) { return !base.isEmpty() && win->objectName().compare(base, Qt::CaseInsensitive) == 0; });
    if (!w)
        return false;
    ctx.usuario().message(QStringLiteral("Sistema, ja esta em execução. A cópiaanterior será desativada.\n"
                                         "sistema em execução"));
    // A hidden window is shown in its normal state before it is raised and asked to take focus.
    if (!w->isVisible())
        w->showNormal();
    w->raise();
    w->requestActivate();
    return true;
}
