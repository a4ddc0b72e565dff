#pragma once
// TSearchCriteriaPanel ("PnlCriteria"): the criteria of the declaration search,
// built at run time from the definition table "search" (loaded from srch.stbl)
// for the search kind and the user's inspection level, and the currency choice
// of the totals. It turns the filled criteria into the SEARCH document that the
// service is asked with.
#include "search/SearchRequest.h"

#include <QWidget>

#include <vector>

class QLabel;

namespace velaris {
class TDMTv;
class TLStrItem;
} // namespace velaris

namespace velaris::gui {

class TRadioGroup;

class TSearchCriteriaPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TSearchCriteriaPanel(QWidget *parent = nullptr);

    // The data module: the definition table, the user's level and inspection,
    // the reference books of the classifier inputs and their filtered copies.
    void setDataModule(TDMTv *dm) { m_dm = dm; }
    // Loads the definition table "search" from the file; false after an error box.
    bool LoadDefinition(const QString &path);

    int kind() const { return m_kind; }
    // Narrows the definition table to the rows of the kind (skRB or skTS); the
    // currency choice shows in kind skRB only. Build() shows the kind's inputs.
    void setKind(int kind);
    // Builds the inputs of the current kind and level; availableWidth is the
    // width of an input whose row gives none.
    void Build(int availableWidth);
    // Presets the region and inspection inputs to the user's own, by level.
    void ApplyRegionDefaults();
    // Empties every input; month inputs are blanked, the "any" choices set back to 99.
    void Clear();

    // The SEARCH document of the current criteria; id: one declaration (no criteria sent).
    QString SearchDocument(int resultType, const QString &id = {}, bool forceDenominated = false) const;
    // The same without CUR_TYPE and the month criteria.
    QString GetSearchStr() const;

    TRadioGroup *CurrencyChoice() const { return m_rgCurrency; }

    // Every date criterion empty or a whole date (eight typed digits are read
    // as one first); otherwise an error box names the first wrong one by its
    // caption, it takes the focus, and the answer is false.
    bool CheckDates();

Q_SIGNALS:
    // Enter pressed in a criterion.
    void searchRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Criterion {
        int row = -1;      // row of the definition table
        QString className; // lower case
        QString controlName;
        QString paramName;
        QString classifName;
        QString caption;
        QWidget *input = nullptr;
        QLabel *label = nullptr;
    };

    QList<TSearchCriterion> collectCriteria(bool withMonths) const;
    void applyLengthLimits();
    void connectSearchKeys(QWidget *input);
    void bindClassifier(Criterion &c);
    // A filtered copy of a reference book for one input (the shared table keeps no filter).
    TLStrItem *filteredCopy(const QString &source, const QString &copyName, const QString &filter);
    TLStrItem *definition() const;
    QString definitionValue(int row, const char *field) const;

    TDMTv *m_dm = nullptr;
    int m_kind = skRB;
    TRadioGroup *m_rgCurrency = nullptr;
    std::vector<Criterion> m_criteria;
};

} // namespace velaris::gui
