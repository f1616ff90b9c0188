#pragma once

// A settings window over a real state on a profile folder of its own: the harness's state, one
// working copy, the window's view with stand-in ports, and ways to find a page's row by its
// title and read what the profile stored.

#include "settings/SettingsModel.h"
#include "settings/SettingsPorts.h"
#include "settings/SettingsView.h"
#include "state/StateHarness.h"
#include "ui/SettingsRow.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace bramblet::test {

// Start at login that only remembers.
struct RememberingLoginItem : LoginItemService {
    bool enabled = false;
    bool fails = false;
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool on) override
    {
        if (fails) {
            throw Error(QStringLiteral("refused"));
        }
        enabled = on;
    }
};

struct SettingsHarness {
    StateHarness h;
    AppState *state = nullptr;
    Theme theme;
    SettingsPorts ports;
    RememberingLoginItem *loginItem = nullptr;
    std::unique_ptr<SettingsModel> model;
    std::unique_ptr<SettingsView> view;

    explicit SettingsHarness(const std::function<void(StateHarness &)> &prepare = {})
    {
        if (prepare) {
            prepare(h);
        }
        state = &h.make();
        h.load();
        StateHarness::settle();
        auto login = std::make_unique<RememberingLoginItem>();
        loginItem = login.get();
        ports.loginItem = std::move(login);
        model = std::make_unique<SettingsModel>(*state);
        model->windowShown();
    }
    ~SettingsHarness()
    {
        view.reset();
        model.reset();
    }

    SettingsView &makeView()
    {
        view = std::make_unique<SettingsView>(*model, theme, ports);
        view->resize(SettingsView::contentWidth, SettingsView::minimumContentHeight);
        return *view;
    }

    QJsonObject storedSettings() const
    {
        QFile file(h.profile() + QStringLiteral("/settings.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
};

// The row of a page with this title (the first, in layout order), or null.
inline SettingsRow *rowTitled(QWidget *page, const QString &title)
{
    for (SettingsRow *row : page->findChildren<SettingsRow *>()) {
        if (row->titleLabel() && row->titleLabel()->text() == title) {
            return row;
        }
    }
    return nullptr;
}

template<class T>
T *controlOf(QWidget *page, const QString &title)
{
    SettingsRow *row = rowTitled(page, title);
    if (!row) {
        return nullptr;
    }
    if (auto *direct = qobject_cast<T *>(row->control())) {
        return direct;
    }
    return row->control()->findChild<T *>();
}

// A value at a dotted key path of a JSON object ("notifications.playSounds").
inline QJsonValue valueAt(const QJsonObject &object, const QString &path)
{
    const QStringList keys = path.split(u'.');
    QJsonValue value = object;
    for (const QString &key : keys) {
        value = value.toObject().value(key);
    }
    return value;
}

} // namespace bramblet::test
