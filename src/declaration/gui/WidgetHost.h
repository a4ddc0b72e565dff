#pragma once
// The declaration model's controls on real widgets: a host over a window's
// area (the scroll box's contents or a sub-window) finds controls by object
// name and wraps them in bindings; sub-windows of records come from an
// explicit map of factories keyed by class name.
#include "declaration/ControlBinding.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velaris::gui {

// Makes the sub-window of a record; the host names and places it.
using TSubWindowFactory = std::function<QWidget *(QWidget *parent)>;
using TSubWindowFactories = std::map<QString, TSubWindowFactory>;

class TWidgetHost : public TControlHost
{
public:
    // area: where the controls are (and sub-windows go); factories may be shared by sub-hosts.
    explicit TWidgetHost(QWidget *area, std::shared_ptr<const TSubWindowFactories> factories = {});
    ~TWidgetHost() override;
    TWidgetHost(const TWidgetHost &) = delete;
    TWidgetHost &operator=(const TWidgetHost &) = delete;

    TControlBinding *FindControl(const QString &name) override;
    TControlHost *CreateSubWindow(const QString &className, TMnsObject *owner) override;
    void FreeSubWindow(TControlHost *sub) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    uint64_t LookupGeneration() const override { return m_area ? m_generation : 0; }

    QWidget *area() const { return m_area; }

private:
    TControlBinding *bindingFor(QWidget *w);
    TControlBinding *findControl(const QString &name);

    QPointer<QWidget> m_area;
    std::shared_ptr<const TSubWindowFactories> m_factories;
    QHash<QString, TControlBinding *> m_byName; // as asked and lower-cased; nullptr: known to be absent
    // The same answers by the address of the name asked with (the name kept, so the address stays its own).
    std::unordered_map<const QChar *, std::pair<QString, TControlBinding *>> m_byData;
    std::map<QWidget *, std::unique_ptr<TControlBinding>> m_bindings;
    std::vector<std::unique_ptr<TWidgetHost>> m_subs;
    int m_updates = 0;
    uint64_t m_generation = 1; // moves on whenever the lookups above are forgotten
    // Sub-windows are named after their class and this counter.
    int m_subCounter = 0;
};

} // namespace velaris::gui
