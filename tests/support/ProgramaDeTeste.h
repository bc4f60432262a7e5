#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class Tdm;
class UserPort;
struct Context;

// A program folder for one test: a fresh temporary folder, the data module opened on it for the test's own context
// and the working folders made. When the folder cannot be made nothing is opened; the test checks isValid() first.
// Destroying it closes the module before the folder is removed.
//
//   void init() {
//       m_programa = std::make_unique<ProgramaDeTeste>();
//       QVERIFY(m_programa->isValid());
//   }
//   void cleanup() { m_programa.reset(); }
class ProgramaDeTeste {
public:
    // `usuario` (not owned), when given, is the context's user from the start, so it hears the module's opening too;
    // it must outlive the program.
    explicit ProgramaDeTeste(UserPort* usuario = nullptr);
    ~ProgramaDeTeste();
    ProgramaDeTeste(const ProgramaDeTeste&) = delete;
    ProgramaDeTeste& operator=(const ProgramaDeTeste&) = delete;

    bool isValid() const { return m_pasta.isValid(); }
    QString path() const { return m_pasta.path(); }
    QString filePath(const QString& nome) const { return m_pasta.filePath(nome); }
    // The test's own context, handed to the commands it runs.
    Context& contexto() { return *m_contexto; }

private:
    QTemporaryDir m_pasta;               // declared first: outlives the module
    std::unique_ptr<Context> m_contexto; // outlives the module, which clears its link on closing
    std::unique_ptr<Tdm> m_dm;
};
