/*
 * Checks Excluiroarquivodeorigemcorrespondente, which deletes the file named by a one-row media
 * list from a ZIB folder once the user confirms. Each data row builds a temporary ZIB folder
 * holding one copy plus a sibling file just outside it, a list row with a name and a transmitted
 * flag, and a scripted user port preloaded with one answer. The test then compares the return
 * value, the questions asked, the last message and which files survive. listaVazia covers a list
 * with no rows.
 */
#include "uExcluiMidia.h"

#include "DataSet.h"
#include "Context.h"
#include "ScriptedUserPort.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestExcluiMidia : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exclui_data();
    void exclui();
    void listaVazia();
};

void TestExcluiMidia::exclui_data() {
    QTest::addColumn<QString>("transmitido");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("resposta");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("perguntou");
    QTest::addColumn<QString>("mensagem");
    // Same name as the copy written in exclui, so rows using it point at a real file.
    const QString mesmo = QStringLiteral("KVT_H_25_00000000000183_20250301.zib");
    QTest::newRow("confirmed") << "Não" << mesmo << true << true << true
                               << QString::fromUtf8("Exclusão realizada com sucesso!");
    // Declined: the question is asked, nothing is reported and the copy stays.
    QTest::newRow("declined") << "Não" << mesmo << false << false << true << "";
    // A row flagged "Sim" is refused before any question is asked.
    QTest::newRow("transmitted row refused")
        << "Sim" << mesmo << true << false << false
        << QString::fromUtf8("Exclusão permitida apenas para arquivos transmissíveis (linhas cinzas)");
    // The name matches no file, so the question is asked but the deletion fails.
    QTest::newRow("copy already gone") << "Não"
                                       << "KVT_H_25_outro.zib" << true << false << true
                                       << QString::fromUtf8("Ocorreu um erro ao tentar excluir o arquivo!");
    // Names that climb out of the folder or carry a subfolder are rejected before asking; fora.zib
    // exists one level up so an escape would show as its loss.
    QTest::newRow("name leaving the folder")
        << "Não"
        << "../fora.zib" << true << false << false
        << QString::fromUtf8("Nome de arquivo inválido para exclusão: ../fora.zib");
    QTest::newRow("name with a folder") << "Não"
                                        << "sub/x.zib" << true << false << false
                                        << QString::fromUtf8("Nome de arquivo inválido para exclusão: sub/x.zib");
}

void TestExcluiMidia::exclui() {
    QFETCH(QString, transmitido);
    QFETCH(QString, nome);
    QFETCH(bool, resposta);
    QFETCH(bool, ok);
    QFETCH(bool, perguntou);
    QFETCH(QString, mensagem);
    QTemporaryDir raiz;
    const QString dirZib = raiz.filePath("Arquivos_ZIB");
    QVERIFY(QDir().mkpath(dirZib));
    const QString copia = dirZib + "/KVT_H_25_00000000000183_20250301.zib";
    const QString fora = raiz.filePath("fora.zib");
    // One byte in each file is enough for the existence checks below.
    for (const QString& caminho : {copia, fora}) {
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    DataSet midias;
    midias.addField(FieldDef::of("NM_ARQUIVO", FieldType::String, 70));
    midias.addField(FieldDef::of("FL_TRANSMITIDO", FieldType::String, 3));
    midias.createDataSet();
    midias.append();
    midias.setValue("NM_ARQUIVO", nome);
    midias.setValue("FL_TRANSMITIDO", transmitido);
    QVERIFY(midias.post());

    Context ctx;

    ScriptedUserPort port(ctx);
    // One answer per expected question; the port records what was asked and said.
    port.answers = {resposta};
    QCOMPARE(Excluiroarquivodeorigemcorrespondente(ctx, midias, dirZib), ok);
    QCOMPARE(port.questions.size(), perguntou ? 1 : 0);
    if (perguntou)
        QCOMPARE(port.questions.first(), QString::fromUtf8("Confirma exclusão do arquivo original?"));
    QCOMPARE(port.lastMessage(), mensagem);
    // The copy is gone exactly when the call reported success.
    QCOMPARE(QFile::exists(copia), !ok);
    QVERIFY(QFile::exists(fora));
    QCOMPARE(midias.recordCount(), 1); // the row stays until the list is rebuilt
}

void TestExcluiMidia::listaVazia() {
    DataSet midias;
    midias.addField(FieldDef::of("NM_ARQUIVO"));
    midias.createDataSet();
    Context ctx;
    ScriptedUserPort port(ctx);
    // With no row there is nothing to delete: false, and the user is neither asked nor told
    // anything.
    QVERIFY(!Excluiroarquivodeorigemcorrespondente(ctx, midias, QDir::tempPath()));
    QVERIFY(port.messages.isEmpty());
    QVERIFY(port.questions.isEmpty());
}

QTEST_GUILESS_MAIN(TestExcluiMidia)
#include "TestExcluiMidia.moc"
