/*
 * Builds the search criteria panel from the rows of the cached table "search": each row that fits
 * the inspection level and is visible becomes an input of the class its ClassName names, with a
 * caption, laid out in two columns. Classifier inputs are bound to their lookup tables, some to
 * filtered copies that the area and inspection inputs keep in step with each other. Enter in any
 * input emits searchRequested; CheckDates, Clear and ApplyRegionDefaults act on the built inputs,
 * and collectCriteria turns their values into the parameters that SearchDocument and GetSearchStr
 * pass to SearchDocumentText. Build reads the definition as setKind last filtered it, and each
 * call replaces the previous inputs.
 */
#include "search/CriteriaPanel.h"

#include "base/DataModule.h"
#include "common/Messenger.h"
#include "controls/ClassifierEdit.h"
#include "controls/DateEdit.h"
#include "controls/RadioGroup.h"
#include "controls/SprItemFrame.h"
#include "search/MonthEdit.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace velaris::gui {

namespace {

// Name of the definition table in the data module's list; LoadDefinition fills it and definition()
// looks it up.
const QString kDefinitionTable = QStringLiteral("search");

// Layout of the panel.
constexpr int kCaptionLeft = 10;
// Least left edge of the first column's inputs; Build moves it right when a caption is wider.
constexpr int kInputLeft = 270;
constexpr int kColumn2Caption = 650;
constexpr int kColumn2Input = kColumn2Caption + 270;
constexpr int kRowGap = 3;
// Least vertical step between the rows of the second column.
constexpr int kColumn2Step = 27;
constexpr int kPanelMargin = 50;
constexpr int kDefaultWidth = 1200;
constexpr int kCaptionGap = 8;  // between a caption and its input
constexpr int kColumnGap = 30;  // between the first column's inputs and the second column

// These compare with the lower-cased class names that Build stores.
bool isCheckBox(const QString &cls) { return cls == u"tcheckbox"; }
bool isText(const QString &cls) { return cls == u"tadvedit"; }
bool isClassifier(const QString &cls) { return cls == u"tfrmspritem"; }
bool isDate(const QString &cls) { return cls == u"tplannerdatepicker"; }
bool isMonth(const QString &cls) { return cls == u"tdatetimepicker"; }

// Classifier criteria whose "any" entry (99) is not sent.
bool skipsAny(const QString &classif)
{
    // bindClassifier and Clear preset these to "99", and collectCriteria leaves "99" out of the
    // request.
    return classif.compare(u"status", Qt::CaseInsensitive) == 0 || classif.compare(u"present_type", Qt::CaseInsensitive) == 0
        || classif.compare(u"nds_decl_add", Qt::CaseInsensitive) == 0;
}

} // namespace

// Only the currency choice exists at first, its first item selected; the criteria are made later
// by Build.
TSearchCriteriaPanel::TSearchCriteriaPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PnlCriteria"));
    m_rgCurrency = new TRadioGroup(QStringLiteral("Итоговые суммы выводить в рублях:"),
                                   {QStringLiteral("заявлений"), QStringLiteral("неденоминированных"),
                                    QStringLiteral("деноминированных")},
                                   this);
    m_rgCurrency->setObjectName(QStringLiteral("RgCurrency"));
    m_rgCurrency->setItemIndex(0);
    m_rgCurrency->setGeometry(kCaptionLeft, 5, 400, 100);
    resize(1300, 160);
}

TLStrItem *TSearchCriteriaPanel::definition() const
{
    // nullptr without a data module or while the list holds no such table.
    return m_dm ? m_dm->LList().Items().Find(kDefinitionTable) : nullptr;
}

bool TSearchCriteriaPanel::LoadDefinition(const QString &path)
{
    if (!m_dm)
        return false;
    // The item is obtained with Need before loading; a load error is shown and reported as false.
    TLStrItem &item = m_dm->LList().Items().Need(kDefinitionTable);
    try {
        item.MemTable().LoadFromFile(path);
    } catch (const TTableError &e) {
        ShowMsg(e.message(), TMsgKind::Error);
        return false;
    }
    return true;
}

// Empty for a missing table, an unknown field or a row outside the stored rows; row is a stored
// row index, not a position in the filtered view.
QString TSearchCriteriaPanel::definitionValue(int row, const char *field) const
{
    TLStrItem *item = definition();
    if (!item)
        return {};
    const TMemTable &t = item->MemTable();
    const int f = t.FieldIndex(QString::fromLatin1(field));
    return f >= 0 && row >= 0 && row < t.StoredCount() ? t.Cell(row, f) : QString();
}

void TSearchCriteriaPanel::setKind(int kind)
{
    // Any kind other than skTS is taken as skRB; the Ident filter decides which definition rows
    // the next Build sees, and only an active table gets it.
    m_kind = kind == skTS ? skTS : skRB;
    if (TLStrItem *item = definition()) {
        TMemTable &t = item->MemTable();
        if (t.Active()) {
            try {
                t.SetFilterText(m_kind == skRB ? QStringLiteral("[Ident] = 'decl'") : QStringLiteral("[Ident] = 'ts'"));
            } catch (const TTableError &e) {
                ShowMsg(e.message(), TMsgKind::Error);
            }
        }
    }
    // The currency choice is shown only for skRB, and Build then places the first column below it.
    m_rgCurrency->setVisible(m_kind == skRB);
}

void TSearchCriteriaPanel::Build(int availableWidth)
{
    // Widgets of an earlier Build are deleted first, so repeated builds never stack inputs.
    for (Criterion &c : m_criteria) {
        delete c.input;
        delete c.label;
    }
    m_criteria.clear();
    TLStrItem *item = definition();
    if (!item || !item->MemTable().Active())
        return;
    const TMemTable &t = item->MemTable();
    // A row shows when its SrchType contains the digit one less than the inspection level and its
    // Visible is "1": level 2 looks for "1". A level below 1 shows no rows.
    const int level = m_dm->InspectionLevel();
    const QString levelDigit = QString::number(level - 1);
    // Once this control is met in table order, it and every row after it go to the second column,
    // since inSecond is never reset.
    const QString secondColumn = m_kind == skRB ? QStringLiteral("P2_REG_DATE_1") : QStringLiteral("ARTICLE_REG_DATE_FROM");
    const int panelWidth = availableWidth > 0 ? availableWidth : kDefaultWidth;

    // The inputs first; they are placed once every caption's width is known.
    std::vector<bool> inSecondColumn;
    std::vector<int> widths;
    bool inSecond = false;
    // Goes through the filtered view; StoredRow maps each position to the stored row that
    // definitionValue reads.
    for (int v = 0; v < t.RecordCount(); ++v) {
        const int row = t.StoredRow(v);
        if (level < 1 || !definitionValue(row, "SrchType").contains(levelDigit)
            || definitionValue(row, "Visible") != u"1")
            continue;
        Criterion c;
        c.row = row;
        c.className = definitionValue(row, "ClassName").trimmed().toLower();
        c.controlName = definitionValue(row, "ControlName").trimmed();
        if (c.className.isEmpty() || c.controlName.isEmpty())
            continue;
        c.paramName = definitionValue(row, "ParamName").trimmed();
        c.classifName = definitionValue(row, "ClassifName").trimmed();
        c.caption = definitionValue(row, "ColName");
        if (c.controlName.compare(secondColumn, Qt::CaseInsensitive) == 0)
            inSecond = true;
        bool wOk = false;
        int width = definitionValue(row, "Width").toInt(&wOk);
        const bool ownWidth = wOk && width > 0;

        if (isCheckBox(c.className)) {
            auto *box = new QCheckBox(c.caption, this);
            // A check box whose caption contains that phrase re-applies the INN and KPP length
            // limits whenever it is toggled.
            if (c.caption.contains(u"с учетом 3-го раздела"))
                connect(box, &QCheckBox::toggled, this, &TSearchCriteriaPanel::applyLengthLimits);
            c.input = box;
        } else if (isText(c.className)) {
            c.input = new QLineEdit(this);
        } else if (isClassifier(c.className)) {
            auto *frame = new TFrmSprItem(this);
            c.input = frame;
            // Bound only after c.input is set, since bindClassifier reads the frame from it.
            bindClassifier(c);
        } else if (isDate(c.className)) {
            c.input = new TDateEdit(this);
        } else if (isMonth(c.className)) {
            c.input = new TMonthEdit(this);
        } else {
            // Rows of any other class make no input and no caption.
            continue;
        }
        c.input->setObjectName(c.controlName);
        if (!isCheckBox(c.className)) {
            c.label = new QLabel(c.caption + u':', this);
            c.label->setObjectName(QStringLiteral("Lb_") + c.controlName);
        }
        // A check box is as wide as its caption: the panel's width is not known
        // before the window is first shown, and a box cut to it shows a stump.
        if (isCheckBox(c.className))
            width = qMax(ownWidth ? width : 0, c.input->sizeHint().width());
        else if (!ownWidth)
            width = panelWidth - 30;
        width = qMax(width, c.input->minimumSizeHint().width());
        connectSearchKeys(c.input);
        m_criteria.push_back(c);
        inSecondColumn.push_back(inSecond);
        widths.push_back(width);
    }

    // Captions stand in a column as wide as the widest of them.
    int widest1 = 0, widest2 = 0;
    for (size_t i = 0; i < m_criteria.size(); ++i) {
        if (const QLabel *label = m_criteria[i].label) {
            int &widest = inSecondColumn[i] ? widest2 : widest1;
            widest = qMax(widest, label->sizeHint().width());
        }
    }
    // The input edge is the caption edge plus the widest caption plus the gap, but never left of
    // kInputLeft: a 300-wide caption puts inputs at 318.
    const int input1 = qMax(kInputLeft, kCaptionLeft + widest1 + kCaptionGap);
    // In skRB the first column starts right of the currency choice, so the second column clears it
    // as well.
    int right1 = m_kind == skRB ? m_rgCurrency->geometry().right() : 0;

    int y1 = m_kind == skRB ? m_rgCurrency->geometry().bottom() + kRowGap * 2 : 5;
    int bottom = y1;
    for (size_t i = 0; i < m_criteria.size(); ++i) {
        if (inSecondColumn[i])
            continue;
        Criterion &c = m_criteria[i];
        const int h = c.input->sizeHint().height();
        if (c.label)
            c.label->setGeometry(kCaptionLeft, y1, input1 - kCaptionLeft - kCaptionGap, h);
        // A check box has no caption label and starts at the caption edge.
        c.input->setGeometry(c.label ? input1 : kCaptionLeft, y1, widths[i], h);
        right1 = qMax(right1, c.input->geometry().right());
        y1 += h + kRowGap;
        bottom = qMax(bottom, y1);
    }
    // The second column starts right of the first, wherever its captions end.
    const int caption2 = qMax(kColumn2Caption, right1 + kColumnGap);
    const int input2 = caption2 + qMax(kColumn2Input - kColumn2Caption, widest2 + kCaptionGap);
    int y2 = 5;
    for (size_t i = 0; i < m_criteria.size(); ++i) {
        if (!inSecondColumn[i])
            continue;
        Criterion &c = m_criteria[i];
        const int h = c.input->sizeHint().height();
        if (c.label)
            c.label->setGeometry(caption2, y2, input2 - caption2 - kCaptionGap, h);
        c.input->setGeometry(c.label ? input2 : caption2, y2, widths[i], h);
        y2 += qMax(kColumn2Step, h + kRowGap);
        bottom = qMax(bottom, y2);
    }
    // Inputs made after the panel is shown would stay hidden without an explicit show.
    for (const Criterion &c : m_criteria) {
        c.input->show();
        if (c.label)
            c.label->show();
    }
    int right = 0;
    for (const Criterion &c : m_criteria)
        right = qMax(right, c.input->geometry().right());
    // Width is the rightmost input plus 20, at least 900; height leaves kPanelMargin below the
    // lower column.
    resize(qMax(right + 20, 900), bottom + kPanelMargin);
    // The new INN and KPP edits get their limits from the current check boxes.
    applyLengthLimits();
}

void TSearchCriteriaPanel::connectSearchKeys(QWidget *input)
{
    // Enter in any criterion runs the search. A classifier field's Enter that
    // picks from its open list never reaches the field: the list has the focus.
    QWidget *target = input;
    // A classifier frame is reached through its editor; a line edit reports Enter through
    // returnPressed, anything else through this panel's event filter.
    if (auto *frame = qobject_cast<TFrmSprItem *>(input))
        target = frame->Ed();
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        connect(edit, &QLineEdit::returnPressed, this, &TSearchCriteriaPanel::searchRequested);
    else
        target->installEventFilter(this);
}

bool TSearchCriteriaPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only a bare Enter or Return, keypad or not, starts the search and is consumed; with
        // Shift, Ctrl or Alt the key passes on.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Q_EMIT searchRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TSearchCriteriaPanel::CheckDates()
{
    for (const Criterion &c : m_criteria) {
        auto *date = qobject_cast<TDateEdit *>(c.input);
        if (!date)
            continue;
        // The typed text is normalised before the check; the first invalid date stops the loop,
        // gets the focus and has its text selected.
        date->normaliseTyped();
        if (date->hasValidText())
            continue;
        // The user knows the field by its caption, not by the name the service gets.
        ShowMsg(QStringLiteral("Неверная дата в поле \"%1\": %2").arg(c.caption.trimmed(), date->text().trimmed()),
                TMsgKind::Error);
        date->setFocus(Qt::OtherFocusReason);
        date->selectAll();
        return false;
    }
    return true;
}

TLStrItem *TSearchCriteriaPanel::filteredCopy(const QString &source, const QString &copyName, const QString &filter)
{
    TLStrItem *src = m_dm->LList().Items().Find(source);
    TLStrItem &copy = m_dm->LList().Items().Need(copyName);
    // Without an active source the copy is closed, and the copy is still returned, so the popup
    // shows an empty list.
    if (!src || !src->MemTable().Active()) {
        copy.MemTable().Close();
        return &copy;
    }
    try {
        // The copy is loaded from a byte snapshot of the source, so filtering it leaves the shared
        // table as it is; a load or filter error is shown and the copy returned as it stands.
        copy.MemTable().LoadFromBytes(src->MemTable().SaveToBytes());
        if (!filter.isEmpty())
            copy.MemTable().SetFilterText(filter);
    } catch (const TTableError &e) {
        ShowMsg(e.message(), TMsgKind::Error);
    }
    return &copy;
}

void TSearchCriteriaPanel::bindClassifier(Criterion &c)
{
    auto *frame = static_cast<TFrmSprItem *>(c.input);
    TClSlMtEdit *ed = frame->Ed();
    const QString table = c.classifName;
    if (table.compare(u"status", Qt::CaseInsensitive) == 0) {
        // A declaration of the republic passes through every status of the book
        // (rejections, discontinuation and the rest above 7), so its search
        // offers them all; the union's search keeps to the union's statuses.
        const QString filter = m_kind == skRB ? QString()
                                              : QStringLiteral("[TypeSearch] = 'all' or [TypeSearch] = 'ts'");
        TLStrItem *copy = filteredCopy(QStringLiteral("status"), QStringLiteral("srch_status"), filter);
        // The popup reads the copy through this pointer every time it opens.
        ed->OnGetPopupDataSource = [copy](QObject *, TLStrItem *&ds) { ds = copy; };
        ed->setValue(QStringLiteral("99"));
        return;
    }
    if (table.compare(u"inspections", Qt::CaseInsensitive) == 0) {
        // Choosing a region narrows this list; the shared table keeps all rows.
        TLStrItem *copy = filteredCopy(QStringLiteral("inspections"), QStringLiteral("srch_inspections"), {});
        ed->OnGetPopupDataSource = [copy](QObject *, TLStrItem *&ds) { ds = copy; };
        connect(ed, &TClSlMtEdit::valueChanged, this, [this](const QString &code) {
            // The inspection decides its region. The ministry (the book writes
            // "001" as "1") lies in none: its first digit is no region code.
            QWidget *area = findChild<QWidget *>(QStringLiteral("AREA"));
            // The area follows the first digit of the chosen code, "512" sets AREA to "5", except
            // when the code, padded to three digits, is of level 1.
            if (code.isEmpty() || InspectionLevelOf(code.rightJustified(3, u'0')) == 1)
                return;
            // The area is set only when its text differs.
            if (auto *f = qobject_cast<TFrmSprItem *>(area); f && f->text() != code.left(1))
                f->setText(code.left(1));
        });
        return;
    }
    // All other classifiers read their table from the data module by name.
    ed->setTableName(table);
    ed->setClassifierSource(m_dm);
    if (table.compare(u"area", Qt::CaseInsensitive) == 0) {
        connect(ed, &TClSlMtEdit::valueChanged, this, [this](const QString &code) {
            TLStrItem *insp = m_dm->LList().Items().Find(QStringLiteral("srch_inspections"));
            if (!insp || !insp->MemTable().Active())
                return;
            TMemTable &t = insp->MemTable();
            // CodeStr is used when the copy has it, otherwise code; an empty area or neither field
            // removes the filter.
            const int f = t.FieldIndex(QStringLiteral("CodeStr")) >= 0 ? t.FieldIndex(QStringLiteral("CodeStr"))
                                                                       : t.FieldIndex(QStringLiteral("code"));
            if (code.isEmpty() || f < 0) {
                t.ClearFilter();
                return;
            }
            const QChar first = code.at(0);
            // Only inspections whose code begins with the area's first character stay in the list,
            // and a REGION whose text begins otherwise is cleared.
            t.SetFilter([f, first](const TMemTable &tab, int row) { return tab.CellRef(row, f).startsWith(first); });
            QWidget *region = findChild<QWidget *>(QStringLiteral("REGION"));
            if (auto *r = qobject_cast<TFrmSprItem *>(region); r && !r->text().isEmpty() && !r->text().startsWith(first))
                r->setText(QString());
        });
    } else if (table.compare(u"inspectors", Qt::CaseInsensitive) == 0) {
        // Inspectors are looked up by fio and give back id.
        ed->setLocateFieldName(QStringLiteral("fio"));
        ed->setReturnFieldName(QStringLiteral("id"));
    }
    if (skipsAny(table))
        ed->setValue(QStringLiteral("99"));
}

void TSearchCriteriaPanel::applyLengthLimits()
{
    // with3 holds when any check box named with SELLER_3 or BUYER_3 is checked.
    bool with3 = false;
    for (const Criterion &c : m_criteria) {
        if (isCheckBox(c.className) && (c.controlName.contains(u"SELLER_3") || c.controlName.contains(u"BUYER_3"))
            && static_cast<QCheckBox *>(c.input)->isChecked())
            with3 = true;
    }
    for (const Criterion &c : m_criteria) {
        auto *edit = qobject_cast<QLineEdit *>(c.input);
        // Date edits are left out; only INN and KPP edits of the seller or buyer get a limit.
        if (!edit || qobject_cast<TDateEdit *>(c.input))
            continue;
        const bool seller = c.controlName.contains(u"SELLER_INN") || c.controlName.contains(u"SELLER_KPP");
        const bool buyer = c.controlName.contains(u"BUYER_INN") || c.controlName.contains(u"BUYER_KPP");
        if (!seller && !buyer)
            continue;
        // The partner abroad has an identification number of up to 14
        // characters (the seller in the republic's search, the buyer in the
        // union's); our own payer's number has 9.
        int limit;
        // With the box checked every such field takes 50 characters; otherwise skRB allows 14 for
        // the seller and 9 for the buyer, skTS the reverse.
        if (with3)
            limit = 50;
        else if (seller)
            limit = m_kind == skRB ? 14 : 9;
        else
            limit = m_kind == skRB ? 9 : 14;
        edit->setMaxLength(limit);
    }
}

void TSearchCriteriaPanel::ApplyRegionDefaults()
{
    TLStrItem *insp = m_dm ? m_dm->LList().Items().Find(QStringLiteral("inspections")) : nullptr;
    // Nothing is preset until the inspections table is active and has rows.
    if (!insp || !insp->MemTable().Active() || insp->MemTable().RecordCount() == 0)
        return;
    const int level = m_dm->InspectionLevel();
    const QString code = m_dm->CodeInspection();
    auto *area = findChild<TFrmSprItem *>(QStringLiteral("AREA"));
    auto *region = findChild<TFrmSprItem *>(QStringLiteral("REGION"));
    // Level 1 sets AREA to the first character of its own code and REGION to the whole code; level
    // 2 sets REGION only.
    if (level == 1 && area)
        area->setText(code.left(1));
    if ((level == 1 || level == 2) && region)
        region->setText(code);
}

void TSearchCriteriaPanel::Clear()
{
    for (const Criterion &c : m_criteria) {
        if (auto *month = qobject_cast<TMonthEdit *>(c.input))
            month->blank();
        else if (auto *box = qobject_cast<QCheckBox *>(c.input))
            box->setChecked(false);
        else if (auto *frame = qobject_cast<TFrmSprItem *>(c.input))
            frame->Ed()->setValue(skipsAny(c.classifName) ? QStringLiteral("99") : QString());
        else if (auto *edit = qobject_cast<QLineEdit *>(c.input))
            edit->clear();
    }
}

QList<TSearchCriterion> TSearchCriteriaPanel::collectCriteria(bool withMonths) const
{
    QList<TSearchCriterion> out;
    for (const Criterion &c : m_criteria) {
        // Rows without a ParamName never go into the request.
        if (c.paramName.isEmpty())
            continue;
        QString value;
        if (isCheckBox(c.className)) {
            // A check box always sends "1" or "0", so unlike empty inputs it is never left out.
            value = static_cast<QCheckBox *>(c.input)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        } else if (isMonth(c.className)) {
            // Months go out only when asked for, as the month's date written dd.MM.yyyy; an unset
            // month is left out.
            if (!withMonths)
                continue;
            const QDate m = static_cast<TMonthEdit *>(c.input)->month();
            if (!m.isValid())
                continue;
            value = m.toString(QStringLiteral("dd.MM.yyyy"));
        } else if (isClassifier(c.className)) {
            value = static_cast<TFrmSprItem *>(c.input)->Ed()->Value();
            if (skipsAny(c.classifName) && value == u"99")
                continue;
        } else if (auto *edit = qobject_cast<QLineEdit *>(c.input)) {
            value = edit->text();
        }
        if (value.isEmpty())
            continue;
        out.append({c.paramName, value});
    }
    return out;
}

QString TSearchCriteriaPanel::SearchDocument(int resultType, const QString &id, bool forceDenominated) const
{
    TSearchRequest r;
    r.kind = m_kind;
    r.id = id;
    r.resultType = resultType;
    // forceDenominated picks the third currency option; otherwise the chosen item, with a negative
    // index taken as 0.
    r.currencyIndex = forceDenominated ? 2 : qMax(0, m_rgCurrency->itemIndex());
    // With an id the request carries no criteria.
    if (id.isEmpty())
        r.criteria = collectCriteria(true);
    return SearchDocumentText(r);
}

QString TSearchCriteriaPanel::GetSearchStr() const
{
    TSearchRequest r;
    r.kind = m_kind;
    // Rows as the result, no currency, and the month criteria left out.
    r.resultType = srtRows;
    r.withCurrency = false;
    r.criteria = collectCriteria(false);
    return SearchDocumentText(r);
}

} // namespace velaris::gui
