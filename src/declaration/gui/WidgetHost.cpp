/*
 * Puts widgets found by name behind the TControlBinding interface, so document code can read and
 * write texts, choices, check states, classifier values and grid cells without knowing the widget
 * classes. FindControl resolves a name through two caches, searching case-insensitively and
 * depth-first under the area, and bindingFor makes and keeps one binding per widget.
 * CreateSubWindow builds a sheet from a factory keyed by class name, places it in the area and
 * returns a child host for it; FreeSubWindow destroys that host together with its widget.
 * BeginUpdate and EndUpdate nest, and only the outermost pair switches this host's bindings and
 * its child hosts in and out of bulk update.
 */
#include "declaration/gui/WidgetHost.h"

#include "controls/ClassifierEdit.h"
#include "controls/RadioGroup.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/StringGrid.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace velaris::gui {

namespace {

// The colour is packed with red in the lowest byte, then green, then blue: 0x00FF00 gives green
// and 0x0000FF gives red.
QColor colourOf(uint32_t bgr) { return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff)); }

// What every binding shares: the name and the error mark.
class WidgetBinding : public TControlBinding
{
public:
    explicit WidgetBinding(QWidget *w) : m_widget(w) {}
    QString objectName() const override { return m_widget ? m_widget->objectName() : QString(); }
    bool setErrorMark(const QString &hint, uint32_t colour) override
    {
        if (!m_widget)
            return false;
        QPalette p = m_widget->palette();
        // Both palette roles are set so that input fields, whose background is Base, and other
        // widgets, which are painted with Window, both show the mark.
        p.setColor(QPalette::Base, colourOf(colour));
        p.setColor(QPalette::Window, colourOf(colour));
        m_widget->setPalette(p);
        m_widget->setToolTip(hint);
        m_widget->setProperty("ShowHint", !hint.isEmpty());
        return true;
    }

protected:
    // The widget is held through a QPointer, so once it is destroyed every binding reads empty or
    // default values and ignores writes.
    QPointer<QWidget> m_widget;
};

class LineEditBinding final : public WidgetBinding
{
public:
    explicit LineEditBinding(QLineEdit *e) : WidgetBinding(e), m_edit(e) {}
    Kind kind() const override { return Kind::Text; }
    QString text() const override { return m_edit ? m_edit->text() : QString(); }
    void setText(const QString &t) override
    {
        if (m_edit)
            m_edit->setText(t);
    }

private:
    QPointer<QLineEdit> m_edit;
};

class PlainTextBinding final : public WidgetBinding
{
public:
    explicit PlainTextBinding(QPlainTextEdit *e) : WidgetBinding(e), m_edit(e) {}
    Kind kind() const override { return Kind::Text; }
    QString text() const override { return m_edit ? m_edit->toPlainText() : QString(); }
    void setText(const QString &t) override
    {
        if (m_edit)
            m_edit->setPlainText(t);
    }

private:
    QPointer<QPlainTextEdit> m_edit;
};

class LabelBinding final : public WidgetBinding
{
public:
    explicit LabelBinding(QLabel *l) : WidgetBinding(l), m_label(l) {}
    Kind kind() const override { return Kind::Text; }
    QString text() const override { return m_label ? m_label->text() : QString(); }
    void setText(const QString &t) override
    {
        if (m_label)
            m_label->setText(t);
    }

private:
    QPointer<QLabel> m_label;
};

class RadioBinding final : public WidgetBinding
{
public:
    explicit RadioBinding(TRadioGroup *g) : WidgetBinding(g), m_group(g) {}
    Kind kind() const override { return Kind::Radio; }
    // -1 means no item when the group is gone.
    int itemIndex() const override { return m_group ? m_group->itemIndex() : -1; }
    void setItemIndex(int index) override
    {
        if (m_group)
            m_group->setItemIndex(index);
    }

private:
    QPointer<TRadioGroup> m_group;
};

class CheckBinding final : public WidgetBinding
{
public:
    explicit CheckBinding(QCheckBox *b) : WidgetBinding(b), m_box(b) {}
    Kind kind() const override { return Kind::Check; }
    // A destroyed box reads as unchecked.
    bool checked() const override { return m_box && m_box->isChecked(); }
    void setChecked(bool on) override
    {
        if (m_box)
            m_box->setChecked(on);
    }

private:
    QPointer<QCheckBox> m_box;
};

class ClassifBinding final : public WidgetBinding
{
public:
    explicit ClassifBinding(TClSlMtEdit *e) : WidgetBinding(e), m_edit(e) {}
    Kind kind() const override { return Kind::Classif; }
    QString value() const override
    {
        if (!m_edit)
            return {};
        const QString v = m_edit->Value();
        // A catalogue takes values its table does not have: they stand as typed.
        return v.isEmpty() && m_edit->NewValues() ? m_edit->text() : v;
    }
    void setValue(const QString &v) override
    {
        if (!m_edit)
            return;
        m_edit->setValue(v);
        // If the catalogue did not resolve v to a value and free values are allowed, the text is
        // shown as given, so value() returns it again.
        if (m_edit->Value().isEmpty() && m_edit->NewValues() && !v.isEmpty())
            m_edit->setText(v);
    }
    void setClassifier(const QString &tableName, bool freeValues, TLStrItem *table) override
    {
        if (!m_edit)
            return;
        m_edit->setTableName(tableName);
        m_edit->setNewValues(freeValues);
        // The lambda keeps the raw table pointer, so the table must outlive every popup of the
        // edit. A null table leaves the previous data source in place.
        if (table) {
            m_edit->OnGetPopupDataSource = [table](QObject *, TLStrItem *&source) { source = table; };
        }
    }

private:
    QPointer<TClSlMtEdit> m_edit;
};

class StringGridBinding final : public WidgetBinding
{
public:
    explicit StringGridBinding(TStringGrid *g) : WidgetBinding(g), m_grid(g) {}
    Kind kind() const override { return Kind::Grid; }
    int fixedRows() const override { return m_grid ? m_grid->FixedRows() : 0; }
    int rowCount() const override { return m_grid ? m_grid->RowCount() : 0; }
    void setRowCount(int rows) override
    {
        if (m_grid)
            m_grid->setRowCount(rows);
    }
    QString cell(int col, int row) const override { return m_grid ? m_grid->Cell(col, row) : QString(); }
    bool cellView(int col, int row, QStringView *text) const override
    {
        if (!m_grid)
            return false;
        *text = m_grid->gridModel().cellView(col, row);
        // A cell outside the grid still returns true with an empty view; false means only that the
        // grid is gone. The view follows the lifetime rule of cellView.
        return true;
    }
    void setCell(int col, int row, const QString &text) override
    {
        if (m_grid)
            m_grid->SetCell(col, row, text);
    }
    void setCellText(int col, int row, QStringView text) override
    {
        if (m_grid)
            m_grid->gridModel().setCellText(col, row, text);
    }
    // Data rows are counted below the fixed rows: with one fixed row, data row 0 is grid row 1.
    void setDataCell(int col, int dataRow, QStringView text) override
    {
        // The model grows to the row itself.
        if (TStringGrid *g = m_grid.data())
            g->gridModel().setCellText(col, dataRow + g->gridModel().fixedRows(), text);
    }
    void setDataCellLatin1(int col, int dataRow, QLatin1StringView text) override
    {
        if (TStringGrid *g = m_grid.data())
            g->gridModel().setCellLatin1(col, dataRow + g->gridModel().fixedRows(), text);
    }
    bool dataCellView(int col, int dataRow, QStringView *text) const override
    {
        TStringGrid *g = m_grid.data();
        if (!g)
            return false;
        *text = g->gridModel().cellView(col, dataRow + g->gridModel().fixedRows());
        return true;
    }
    void removeRow(int row) override
    {
        if (m_grid)
            m_grid->RemoveRow(row);
    }
    void clearRow(int row) override
    {
        if (m_grid)
            m_grid->ClearRow(row);
    }
    void restoreHeaders() override
    {
        if (m_grid)
            m_grid->RestoreHeaders();
    }
    int tag() const override { return m_grid ? m_grid->Tag() : 0; }
    void setTag(int t) override
    {
        if (m_grid)
            m_grid->setTag(t);
    }
    void beginUpdate() override
    {
        // This puts the grid's model in bulk mode, so the view is reset once when the outermost
        // update ends.
        if (m_grid)
            m_grid->gridModel().beginBulk();
    }
    void endUpdate() override
    {
        if (m_grid)
            m_grid->gridModel().endBulk();
    }

private:
    QPointer<TStringGrid> m_grid;
};

// A plain table widget: no fixed rows, its header items are the headers.
class TableWidgetBinding final : public WidgetBinding
{
public:
    explicit TableWidgetBinding(QTableWidget *t) : WidgetBinding(t), m_table(t)
    {
        // The header texts are captured once here, with missing items as empty strings, and
        // restoreHeaders puts back exactly these labels.
        for (int c = 0; c < t->columnCount(); ++c)
            m_headers << (t->horizontalHeaderItem(c) ? t->horizontalHeaderItem(c)->text() : QString());
    }
    Kind kind() const override { return Kind::Grid; }
    int rowCount() const override { return m_table ? m_table->rowCount() : 0; }
    void setRowCount(int rows) override
    {
        if (m_table)
            m_table->setRowCount(rows);
    }
    QString cell(int col, int row) const override
    {
        const QTableWidgetItem *item = m_table ? m_table->item(row, col) : nullptr;
        return item ? item->text() : QString();
    }
    void setCell(int col, int row, const QString &text) override
    {
        if (!m_table)
            return;
        // A column past the edge is added first.
        if (col >= m_table->columnCount())
            m_table->setColumnCount(col + 1);
        // An existing item keeps its other settings and only takes the new text.
        if (QTableWidgetItem *item = m_table->item(row, col))
            item->setText(text);
        else
            m_table->setItem(row, col, new QTableWidgetItem(text));
    }
    void removeRow(int row) override
    {
        if (m_table)
            m_table->removeRow(row);
    }
    void clearRow(int row) override
    {
        if (!m_table)
            return;
        // Items are emptied, not removed, and cells without an item stay without one.
        for (int c = 0; c < m_table->columnCount(); ++c)
            if (QTableWidgetItem *item = m_table->item(row, c))
                item->setText(QString());
    }
    void restoreHeaders() override
    {
        if (m_table)
            m_table->setHorizontalHeaderLabels(m_headers);
    }
    // The tag lives in a dynamic "Tag" property, matching the Tag property that a TStringGrid has.
    int tag() const override { return m_table ? m_table->property("Tag").toInt() : 0; }
    void setTag(int t) override
    {
        if (m_table)
            m_table->setProperty("Tag", t);
    }

private:
    QPointer<QTableWidget> m_table;
    QStringList m_headers;
};

class OtherBinding final : public WidgetBinding
{
public:
    using WidgetBinding::WidgetBinding;
    // Widgets of any other class get only the name and the error mark.
    Kind kind() const override { return Kind::Other; }
};

QWidget *findByName(QWidget *parent, const QString &name)
{
    // The search is depth-first in child order, so a match deep inside an earlier child wins over
    // a later sibling. Children that are not widgets are skipped without searching under them.
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w)
            continue;
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
        if (QWidget *found = findByName(w, name))
            return found;
    }
    return nullptr;
}

} // namespace

TWidgetHost::TWidgetHost(QWidget *area, std::shared_ptr<const TSubWindowFactories> factories)
    : m_area(area), m_factories(std::move(factories))
{
}

TWidgetHost::~TWidgetHost() = default;

TControlBinding *TWidgetHost::bindingFor(QWidget *w)
{
    // There is one binding per widget, made on first use and kept for the life of the host.
    auto it = m_bindings.find(w);
    if (it != m_bindings.end())
        return it->second.get();
    std::unique_ptr<TControlBinding> b;
    // The first cast that succeeds decides the binding, so a class listed earlier takes precedence
    // over a base class listed later.
    if (auto *g = qobject_cast<TStringGrid *>(w))
        b = std::make_unique<StringGridBinding>(g);
    else if (auto *t = qobject_cast<QTableWidget *>(w))
        b = std::make_unique<TableWidgetBinding>(t);
    else if (auto *r = qobject_cast<TRadioGroup *>(w))
        b = std::make_unique<RadioBinding>(r);
    else if (auto *c = qobject_cast<TClSlMtEdit *>(w))
        b = std::make_unique<ClassifBinding>(c);
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        b = std::make_unique<LineEditBinding>(e);
    else if (auto *box = qobject_cast<QCheckBox *>(w))
        b = std::make_unique<CheckBinding>(box);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        b = std::make_unique<PlainTextBinding>(p);
    else if (auto *l = qobject_cast<QLabel *>(w))
        b = std::make_unique<LabelBinding>(l);
    else
        b = std::make_unique<OtherBinding>(w);
    TControlBinding *raw = b.get();
    m_bindings.emplace(w, std::move(b));
    // A binding made during an update joins it at once, so the outermost EndUpdate, which walks
    // all bindings, finds it already begun.
    if (m_updates > 0)
        raw->beginUpdate();
    return raw;
}

TControlBinding *TWidgetHost::FindControl(const QString &name)
{
    if (!m_area || name.isEmpty())
        return nullptr;
    // The model asks with the descriptor's own strings, once per attribute of every
    // row: their address finds the answer before any hashing of the text.
    if (const auto known = m_byData.find(name.constData()); known != m_byData.end() && known->second.first == name)
        return known->second.second;
    TControlBinding *b = findControl(name);
    // Names made for one call (a literal turned into a string) would pile up here.
    if (m_byData.size() >= 4096)
        m_byData.clear();
    // Absent controls are cached as null too, so a name the area lacks is not searched for again
    // until the caches are cleared.
    m_byData[name.constData()] = {name, b};
    return b;
}

TControlBinding *TWidgetHost::findControl(const QString &name)
{
    const auto exact = m_byName.constFind(name);
    if (exact != m_byName.cend())
        return *exact;
    // The name cache holds both the lower-cased key and each spelling seen. Example: "EdDate"
    // misses, "eddate" hits, and "EdDate" is then added so the next call hits at once.
    const QString key = name.toLower();
    const auto it = m_byName.constFind(key);
    if (it != m_byName.cend()) {
        m_byName.insert(name, *it);
        return *it;
    }
    // The area itself answers to its own name before its children are searched.
    QWidget *w = m_area->objectName().compare(name, Qt::CaseInsensitive) == 0 ? m_area.data() : findByName(m_area, name);
    TControlBinding *b = w ? bindingFor(w) : nullptr;
    m_byName.insert(key, b);
    m_byName.insert(name, b);
    return b;
}

TControlHost *TWidgetHost::CreateSubWindow(const QString &className, TMnsObject *owner)
{
    if (!m_area || !m_factories)
        return nullptr;
    const auto f = m_factories->find(className);
    if (f == m_factories->end() || !f->second)
        return nullptr;
    QWidget *sub = f->second(m_area);
    if (!sub)
        return nullptr;
    // Without a layout, the sheet is placed under the other child widgets, one pixel down:
    // children 100 and 40 high give a top of 141.
    int top = 1;
    for (QObject *o : m_area->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && w != sub && !w->isWindow())
            top += w->height();
    // Named by a counter: two sheets made within one millisecond still get their own names.
    sub->setObjectName(className + QString::number(++m_subCounter));
    // Code that reads OwnerObject gets a void pointer back and must cast it to TMnsObject.
    sub->setProperty("OwnerObject", QVariant::fromValue(static_cast<void *>(owner)));
    if (sub->parentWidget() != m_area)
        sub->setParent(m_area);
    if (QLayout *layout = m_area->layout())
        layout->addWidget(sub);
    else
        sub->setGeometry(0, top, m_area->width(), sub->sizeHint().isValid() ? sub->sizeHint().height() : sub->height());
    sub->show();
    m_byName.clear(); // names found absent so far may be there now
    m_byData.clear();
    // m_generation moves on with every change to the set of sheets, here and in FreeSubWindow.
    ++m_generation;
    m_subs.push_back(std::make_unique<TWidgetHost>(sub, m_factories));
    TWidgetHost *host = m_subs.back().get();
    // A sheet made during an update starts inside it too, so the outermost EndUpdate ends it.
    if (m_updates > 0)
        host->BeginUpdate();
    return host;
}

void TWidgetHost::FreeSubWindow(TControlHost *sub)
{
    for (auto it = m_subs.begin(); it != m_subs.end(); ++it) {
        if (it->get() != sub)
            continue;
        // The widget pointer is taken before the host is erased. The widget is then deleted unless
        // it is the area itself, and an unknown sub does nothing.
        QWidget *w = (*it)->area();
        m_subs.erase(it);
        if (w && w != m_area)
            delete w;
        m_byName.clear();
        m_byData.clear();
        ++m_generation;
        return;
    }
}

void TWidgetHost::BeginUpdate()
{
    // Only the first BeginUpdate reaches the bindings and sheets; later calls only count.
    if (m_updates++ > 0)
        return;
    for (auto &[w, b] : m_bindings)
        b->beginUpdate();
    for (auto &s : m_subs)
        s->BeginUpdate();
}

void TWidgetHost::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, and the bindings end only when the
    // count returns to zero.
    if (m_updates == 0 || --m_updates > 0)
        return;
    for (auto &[w, b] : m_bindings)
        b->endUpdate();
    for (auto &s : m_subs)
        s->EndUpdate();
}

} // namespace velaris::gui
