// The stand-in taxpayer register web service on loopback, for running the program on a machine without the revenue
// office's network.
//
//   KrvServicoCadastro [--porta N] [--ini CONFIG_KVT.ini]
//
// With --ini it points the program's settings at itself (section SERVICO, keys EnderecoMiravex and SenhaMiravex),
// unless they name a service elsewhere: the password kept there is reused, or a random one is made and written. It
// prints "pronto" when it listens, and answers until it is stopped.

#include "IniFile.h"
#include "ServicoCadastro.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTextStream>
#include <QUrl>

#include <memory>

namespace {

const QString Secao = QStringLiteral("SERVICO");

QString senhaNova() {
    QByteArray bytes(21, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(bytes.toBase64()); // 28 characters
}

bool enderecoLocal(const QString& endereco) {
    if (endereco.trimmed().isEmpty())
        return true;
    const QString host = QUrl(endereco.trimmed()).host();
    return host == QLatin1String("127.0.0.1") || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption porta(QStringLiteral("porta"), QStringLiteral("Porta em 127.0.0.1 (0: livre)."),
                                   QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption ini(QStringLiteral("ini"), QStringLiteral("CONFIG_KVT.ini a apontar para este serviço."),
                                 QStringLiteral("arquivo"));
    parser.addOption(porta);
    parser.addOption(ini);
    parser.process(app);
    QTextStream saida(stdout);
    QTextStream erros(stderr);

    bool ok = false;
    const int numero = parser.value(porta).toInt(&ok);
    if (!ok || numero < 0 || numero > 65535) {
        erros << "Porta inválida.\n";
        return 2;
    }
    std::unique_ptr<IniFile> config;
    QString senha;
    if (parser.isSet(ini)) {
        config = std::make_unique<IniFile>(parser.value(ini));
        if (!enderecoLocal(config->readString(Secao, QStringLiteral("EnderecoMiravex"))))
            config.reset(); // the settings name a real service: leave them alone
        else
            senha = config->readString(Secao, QStringLiteral("SenhaMiravex"));
    }
    if (senha.isEmpty())
        senha = senhaNova();
    ServicoCadastro servico(senha);
    if (servico.escuta(quint16(numero)) == 0) {
        erros << "Não foi possível escutar em 127.0.0.1.\n";
        return 1;
    }
    if (config && (!config->writeString(Secao, QStringLiteral("EnderecoMiravex"), servico.endereco()) ||
                   !config->writeString(Secao, QStringLiteral("SenhaMiravex"), senha))) {
        erros << "Não foi possível gravar " << parser.value(ini) << ": " << config->lastError() << '\n';
        return 1;
    }
    saida << "pronto " << servico.porta() << Qt::endl;
    return app.exec();
}
