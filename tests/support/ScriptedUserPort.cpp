/*
 * Every callback records what it was told in the public lists. Questions and inputs take their
 * answers from the front of the scripts, and each Esc poll is counted against `escapeAtPoll` and
 * `escapePending`.
 */
#include "ScriptedUserPort.h"

#include "Context.h"

ScriptedUserPort::ScriptedUserPort(Context& ctx) : m_ctx(&ctx) {
    ctx.defineUsuario(this);
}

// Only a port made on a context has `m_ctx` set; one installed by hand leaves the context's user
// alone when destroyed.
ScriptedUserPort::~ScriptedUserPort() {
    if (m_ctx)
        m_ctx->defineUsuario(nullptr);
}

void ScriptedUserPort::message(const QString& text, Icon, const QString&) {
    messages << text;
}

bool ScriptedUserPort::question(const QString& text, const QString& caption, bool defaultYes) {
    questions << text;
    questionCaptions << caption;
    questionDefaults << defaultYes;
    // Answers are used up in order. For example, with answers {true} and defaultAnswer false, the
    // first question gets true and every later one gets false.
    return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
}

bool ScriptedUserPort::input(const QString&, const QString& prompt, QString& value) {
    // The prompt of an input goes into `questions` too, so a test that counts questions also
    // counts inputs.
    questions << prompt;
    if (inputs.isEmpty())
        return false;
    const auto answer = inputs.takeFirst();
    // A script entry without a value cancels and leaves `value` as the caller passed it; an empty
    // script cancels every input.
    if (!answer)
        return false;
    value = *answer;
    return true;
}

void ScriptedUserPort::status(const QString& text) {
    statuses << text;
}

void ScriptedUserPort::mainMessage(const QString& text) {
    mainMessages << text;
}

void ScriptedUserPort::progress(int value, int maximum) {
    progresses.append({value, maximum});
}

bool ScriptedUserPort::escapePressed() {
    // `duringPoll` runs before the count goes up, so inside it `polls` still holds the number of
    // earlier polls.
    if (duringPoll)
        duringPoll();
    ++polls;
    // A pending Esc is reported once and then forgotten, ahead of `escapeAtPoll`. `escapeAtPoll`
    // matches one poll only: with 3, only the third poll reports Esc.
    if (escapePending) {
        escapePending = false;
        return true;
    }
    return escapeAtPoll > 0 && polls == escapeAtPoll;
}

void ScriptedUserPort::beginTask() {
    // A new task drops an Esc pressed before it, so that Esc never reaches the task's polls.
    escapePending = false;
}

void ScriptedUserPort::notice(const QString& text, const QString& updatePage) {
    notices << text;
    noticePages << updatePage;
}

// Only the records and the poll count are reset; the scripts (answers, inputs, escape settings,
// duringPoll) stay as they were.
void ScriptedUserPort::clear() {
    messages.clear();
    questions.clear();
    questionCaptions.clear();
    questionDefaults.clear();
    notices.clear();
    noticePages.clear();
    statuses.clear();
    mainMessages.clear();
    progresses.clear();
    polls = 0;
}
