#pragma once

// The "Item fields" row of the job sheet's advanced section: named fields every item of the job's
// runs carries, each of a kind and optionally bound to a pattern the whole value must match. Every
// control addresses its declaration by position, so a write to a position that no longer exists
// does nothing. The rows are built again only when the list changes shape (a field added or
// removed), never while a name or pattern is typed.

#include "model/JobFieldDeclaration.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace bramblet {

class JobFormBox;
class Theme;

namespace jobfields {

QString kindTitle(JobFieldKind kind);
// The kinds in the picker's order.
QList<JobFieldKind> kindsInOrder();

// The list edits: each gives the new list, unchanged for a position that doesn't exist.
QList<JobFieldDeclaration> added(QList<JobFieldDeclaration> fields);
QList<JobFieldDeclaration> removed(QList<JobFieldDeclaration> fields, int position);
QList<JobFieldDeclaration> withName(QList<JobFieldDeclaration> fields, int position, const QString &name);
QList<JobFieldDeclaration> withKind(QList<JobFieldDeclaration> fields, int position, JobFieldKind kind);
// Empty text: no pattern; anything else is kept as typed, spaces included.
QList<JobFieldDeclaration> withPattern(QList<JobFieldDeclaration> fields, int position, const QString &text);

} // namespace jobfields

class JobFieldDeclarationsField : public QWidget {
    Q_OBJECT
public:
    struct Host {
        std::function<QList<JobFieldDeclaration>()> fields;
        std::function<void(QList<JobFieldDeclaration>)> setFields;
    };

    JobFieldDeclarationsField(Theme &theme, Host host, QWidget *parent = nullptr);
    // The working copy changed; rows are rebuilt only when the list changed shape.
    void refresh();

private:
    void buildRows();
    void write(QList<JobFieldDeclaration> fields, bool reshaped);

    Theme &m_theme;
    Host m_host;
    JobFormBox *m_rows;
    JobFormBox *m_problem;
    int m_builtCount = -1;
};

} // namespace bramblet
