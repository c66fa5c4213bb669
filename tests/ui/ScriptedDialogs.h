// A scripted UiDialogs for the window tests: records every call and answers
// from queues the test fills. With an empty queue a question is answered as
// if the box were closed (Cancel; No when it has no Cancel button) and a file
// selector as cancelled (empty path).
#pragma once

#include "UiDialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace zelkor::ui::test {

class ScriptedDialogs : public UiDialogs {
public:
    enum class Kind { Warning, Information, Question, OpenFile, SaveFile };

    struct Call {
        Kind kind;
        QString text;    // message text, or the selector's title
        QString folder;  // selectors only
        QString filter;  // selectors only
        bool withCancel = false;  // questions only
    };

    std::vector<Call> calls;
    std::deque<Answer> answers;  // for question()
    std::deque<QString> files;   // for openFile() / saveFile(); an empty text cancels

    void warning(QWidget *, const QString &text) override { calls.push_back({Kind::Warning, text, {}, {}, false}); }
    void information(QWidget *, const QString &text) override
    {
        calls.push_back({Kind::Information, text, {}, {}, false});
    }
    Answer question(QWidget *, const QString &text, bool withCancel) override
    {
        calls.push_back({Kind::Question, text, {}, {}, withCancel});
        Answer a = Answer::Cancel;
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        // The real box has no Cancel button without `withCancel`; closing it answers No.
        if (a == Answer::Cancel && !withCancel)
            a = Answer::No;
        return a;
    }
    QString openFile(QWidget *, const QString &title, const QString &folder, const QString &filter) override
    {
        return select(Kind::OpenFile, title, folder, filter);
    }
    QString saveFile(QWidget *, const QString &title, const QString &folder, const QString &filter) override
    {
        return select(Kind::SaveFile, title, folder, filter);
    }

    // Helpers for checks.
    size_t count(Kind kind) const
    {
        size_t n = 0;
        for (const Call &c : calls)
            n += c.kind == kind;
        return n;
    }
    const Call *last(Kind kind) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }
    QStringList texts(Kind kind) const
    {
        QStringList out;
        for (const Call &c : calls)
            if (c.kind == kind)
                out << c.text;
        return out;
    }

private:
    QString select(Kind kind, const QString &title, const QString &folder, const QString &filter)
    {
        calls.push_back({kind, title, folder, filter, false});
        if (files.empty())
            return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

}  // namespace zelkor::ui::test
