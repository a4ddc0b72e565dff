// The main window's parts that need no server: the menu bar and the toolbar
// built from the table of TMainMenu, and the criteria panel on its own, built
// from a small definition of our own.
#include "base/DataModule.h"
#include "common/Messenger.h"
#include "controls/RadioGroup.h"
#include "search/CriteriaPanel.h"
#include "search/MainMenu.h"
#include "search/MonthEdit.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <algorithm>

#include <pugixml.hpp>

using namespace velaris;
using namespace velaris::gui;

namespace {

// Records the messages and answers every question with its first button.
struct RecordingMessenger : TMessenger {
    QStringList texts;
    int showMsg(const QString &text, TMsgKind, TMsgButtons, int) override
    {
        texts << text;
        return mrOk;
    }
    void systemMessage(const QString &, const QString &) override {}
    void showWait(const QString &) override {}
    void hideWait() override {}
};

QString nameOf(const TMainMenuItem &item) { return QString::fromLatin1(item.name); }

// Object names of a list of actions, a separator as "-".
QStringList namesOf(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return out;
}

// A small definition: rows for other levels and kinds, a hidden row, a class
// the panel does not know, a row without a control name, one without a
// parameter name or a width, and a second column from P2_REG_DATE_1 on.
const char kDefinition[] = "STBL,1\n"
                           "FIELDS,9\n"
                           "Ident,C,10\nSrchType,C,10\nVisible,C,1\nClassName,C,30\nControlName,C,50\n"
                           "ColName,C,100\nClassifName,C,30\nParamName,C,50\nWidth,C,10\n"
                           "ROWS,12\n"
                           "decl,012,1,TAdvEdit,DOCUMENT_NUMBER,Номер заявления,,DOCUMENT_NUMBER,150\n"
                           "decl,2,1,TAdvEdit,P1_SELLER_INN,УНП продавца,,P1_SELLER_INN,150\n"
                           "decl,0,1,TAdvEdit,CENTRAL_ONLY,Только центр,,CENTRAL_ONLY,150\n"
                           "decl,012,0,TAdvEdit,HIDDEN,Скрытый,,HIDDEN,150\n"
                           "decl,012,1,TSpinEdit,UNKNOWN,Неизвестный,,UNKNOWN,150\n"
                           "decl,012,1,TAdvEdit,,Без имени,,NO_CONTROL,150\n"
                           "decl,012,1,TCheckBox,SELLER_3,Продавец с учетом 3-го раздела,,SELLER_3,\n"
                           "decl,012,1,TPlannerDatePicker,P2_REG_DATE_1,Дата регистрации с,,P2_REG_DATE_1,100\n"
                           "decl,012,1,TDateTimePicker,P2_REG_MONTH,Месяц регистрации,,P2_REG_MONTH,100\n"
                           "decl,012,1,TAdvEdit,NOTE,Примечание,,,\n"
                           "ts,012,1,TAdvEdit,ARTICLE_NUM,Номер статьи,,ARTICLE_NUM,150\n"
                           "ts,012,1,TAdvEdit,P1_SELLER_INN,УНП продавца,,P1_SELLER_INN,150\n";

// "NAME=value" for every child of the SEARCH document, in order.
QStringList elements(const QString &text)
{
    pugi::xml_document doc;
    const QByteArray utf8 = text.toUtf8();
    if (!doc.load_buffer(utf8.constData(), size_t(utf8.size())))
        return {QStringLiteral("<не XML>")};
    QStringList out;
    for (pugi::xml_node n = doc.document_element().first_child(); n; n = n.next_sibling())
        out << QString::fromUtf8(n.name()) + u'=' + QString::fromUtf8(n.text().get());
    return out;
}

} // namespace

class TestSearchWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { setMessenger(&m_messenger); }
    void cleanup()
    {
        setMessenger(nullptr);
        m_messenger.texts.clear();
    }

    // Every menu of the menu bar, every submenu and the toolbar hold the items
    // the table gives them, in the table's order, and nothing else.
    void menusHoldTheTableInItsOrder()
    {
        TFrmSearch f;
        const auto items = TMainMenu::Items();
        auto expected = [&items](const char *parent, TMenuItemKind only) {
            QStringList out;
            for (const TMainMenuItem &item : items) {
                const bool here = parent ? item.parent && qstrcmp(item.parent, parent) == 0
                                         : !item.parent && item.kind == only;
                if (here)
                    out << (item.kind == TMenuItemKind::Separator ? QStringLiteral("-") : nameOf(item));
            }
            return out;
        };
        QCOMPARE(namesOf(f.menuBar()->actions()), expected(nullptr, TMenuItemKind::Menu));
        int submenus = 0;
        for (const TMainMenuItem &item : items) {
            if (item.kind != TMenuItemKind::Menu)
                continue;
            QMenu *menu = f.findChild<QMenu *>(nameOf(item));
            QVERIFY2(menu, item.name);
            QCOMPARE(menu->menuAction(), f.findChild<QAction *>(nameOf(item)));
            QCOMPARE(namesOf(menu->actions()), expected(item.name, TMenuItemKind::Action));
            ++submenus;
        }
        QVERIFY(submenus > 8);

        std::vector<TMainMenuItem> buttons;
        std::copy_if(items.begin(), items.end(), std::back_inserter(buttons),
                     [](const TMainMenuItem &i) { return i.toolbar > 0; });
        std::ranges::sort(buttons, {}, &TMainMenuItem::toolbar);
        QStringList toolbar;
        for (const TMainMenuItem &item : buttons)
            toolbar << nameOf(item);
        QCOMPARE(namesOf(f.findChild<QToolBar *>(QStringLiteral("TbInspector"))->actions()), toolbar);
        // The pop-up copy of the reference books starts as the menu.
        QCOMPARE(f.SprMenu()->actions(), f.SprMenuSource()->actions());
    }

    void everyItemAsTheTableSays_data()
    {
        QTest::addColumn<int>("index");
        const auto items = TMainMenu::Items();
        for (int i = 0; i < int(items.size()); ++i) {
            if (items[i].kind != TMenuItemKind::Separator)
                QTest::newRow(items[i].name) << i;
        }
    }

    // Caption, mode tag, shortcut, tool tip and availability of each item; an
    // unavailable item starts hidden.
    void everyItemAsTheTableSays()
    {
        QFETCH(int, index);
        const TMainMenuItem &item = TMainMenu::Items()[index];
        TFrmSearch f;
        const QList<QAction *> named = f.findChildren<QAction *>(nameOf(item));
        QCOMPARE(named.size(), 1);
        QAction *a = named.first();
        QCOMPARE(a->text(), QString::fromUtf8(item.caption));
        QCOMPARE(a->property("tag").toInt(), item.tag);
        QCOMPARE(a->shortcut(), item.shortcut ? QKeySequence(QString::fromLatin1(item.shortcut)) : QKeySequence());
        if (item.toolTip)
            QCOMPARE(a->toolTip(), QString::fromUtf8(item.toolTip));
        const bool available = item.availability == TMenuAvailability::Available;
        QCOMPARE(f.isItemAvailable(nameOf(item)), available);
        if (!available)
            QVERIFY(!a->isVisible());
        if (item.kind == TMenuItemKind::Menu)
            QCOMPARE(a->menu()->title(), QString::fromUtf8(item.caption));
    }

    // The items the workstation answers raise their own signal and no other;
    // "Выход" asks and closes the window.
    void itemsRaiseTheirSignals()
    {
        TFrmSearch f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QSignalSpy options(&f, &TFrmSearch::optionsRequested);
        QSignalSpy about(&f, &TFrmSearch::aboutRequested);
        QSignalSpy refresh(&f, &TFrmSearch::refreshClassifiersRequested);
        QSignalSpy closing(&f, &TFrmSearch::closing);
        const QHash<QString, QSignalSpy *> raises{
            {QStringLiteral("OptionsA"), &options},
            {QStringLiteral("AboutA"), &about},
            {QStringLiteral("RefreshClassifA"), &refresh},
        };
        for (const TMainMenuItem &item : TMainMenu::Items()) {
            if (item.kind != TMenuItemKind::Action || nameOf(item) == u"ExitA")
                continue;
            f.findChild<QAction *>(nameOf(item))->trigger();
            for (QSignalSpy *spy : {&options, &about, &refresh, &closing}) {
                QVERIFY2(spy->count() == (raises.value(nameOf(item)) == spy ? 1 : 0), item.name);
                spy->clear();
            }
        }
        QVERIFY(f.isVisible());
        m_messenger.texts.clear();
        f.findChild<QAction *>(QStringLiteral("ExitA"))->trigger();
        QCOMPARE(m_messenger.texts, QStringList{QStringLiteral("Выйти из программы")});
        QCOMPARE(closing.count(), 1);
        QVERIFY(!f.isVisible());
    }

    void criteriaPanelOnItsOwn_data()
    {
        QTest::addColumn<QString>("codeInspection");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("inputs");   // object names of the inputs built, in the definition's order
        QTest::addColumn<int>("sellerLimit");      // max length of P1_SELLER_INN before the section 3 box; 0: no input
        QTest::addColumn<QStringList>("document"); // all inputs filled

        QTest::newRow("district, Belarus")
            << QStringLiteral("101") << int(skRB)
            << QStringList{"DOCUMENT_NUMBER", "P1_SELLER_INN", "SELLER_3", "P2_REG_DATE_1", "P2_REG_MONTH", "NOTE"} << 14
            << QStringList{"SRCH_TYPE=1",     "RESULT_TYPE=1", "CUR_TYPE=1",
                           "DOCUMENT_NUMBER=7", "P1_SELLER_INN=7", "SELLER_3=1",
                           "P2_REG_DATE_1=01.02.2019", "P2_REG_MONTH=01.03.2019"};
        QTest::newRow("central level, Belarus")
            << QStringLiteral("001") << int(skRB)
            << QStringList{"DOCUMENT_NUMBER", "CENTRAL_ONLY", "SELLER_3", "P2_REG_DATE_1", "P2_REG_MONTH", "NOTE"} << 0
            << QStringList{"SRCH_TYPE=1",      "RESULT_TYPE=1", "CUR_TYPE=1",
                           "DOCUMENT_NUMBER=7", "CENTRAL_ONLY=7", "SELLER_3=1",
                           "P2_REG_DATE_1=01.02.2019", "P2_REG_MONTH=01.03.2019"};
        QTest::newRow("district, customs union")
            << QStringLiteral("101") << int(skTS) << QStringList{"ARTICLE_NUM", "P1_SELLER_INN"} << 9
            << QStringList{"SRCH_TYPE=2", "RESULT_TYPE=1", "ARTICLE_NUM=7", "P1_SELLER_INN=7"};
        // An inspection code without a level sees no criterion at all.
        QTest::newRow("no level") << QString() << int(skRB) << QStringList() << 0
                                  << QStringList{"SRCH_TYPE=1", "RESULT_TYPE=1", "CUR_TYPE=1"};
    }

    // The panel built from a definition without its window: the rows of the
    // level and kind only, the length limits, the SEARCH document of the
    // filled inputs, and an empty document again after clearing.
    void criteriaPanelOnItsOwn()
    {
        QFETCH(QString, codeInspection);
        QFETCH(int, kind);
        QFETCH(QStringList, inputs);
        QFETCH(int, sellerLimit);
        QFETCH(QStringList, document);

        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("srch.stbl"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kDefinition);
        }
        TDMTv::Options o;
        o.homeFolder = home.path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        TDMTv dm(o);
        dm.setCodeInspection(codeInspection);

        TSearchCriteriaPanel panel;
        panel.setDataModule(&dm);
        QVERIFY(panel.LoadDefinition(path));
        panel.setKind(kind);
        panel.Build(700);
        QStringList built;
        for (QWidget *w : panel.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->objectName().startsWith(QLatin1String("Lb_")) && w != panel.CurrencyChoice())
                built << w->objectName();
        }
        QCOMPARE(built, inputs);
        QCOMPARE(panel.CurrencyChoice()->isHidden(), kind == skTS);

        auto *seller = panel.findChild<QLineEdit *>(QStringLiteral("P1_SELLER_INN"));
        QCOMPARE(seller ? seller->maxLength() : 0, sellerLimit);
        // Without a width of its own an input spans the given width less 30 pixels.
        if (auto *note = panel.findChild<QWidget *>(QStringLiteral("NOTE")))
            QCOMPARE(note->width(), 670);

        const QString empty = panel.SearchDocument(srtRows);
        for (QLineEdit *edit : panel.findChildren<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly))
            edit->setText(edit->objectName().startsWith(QLatin1String("P2_REG_DATE")) ? QStringLiteral("01.02.2019")
                                                                                      : QStringLiteral("7"));
        if (auto *month = panel.findChild<TMonthEdit *>(QStringLiteral("P2_REG_MONTH")))
            month->setMonth(QDate(2019, 3, 17));
        if (auto *box = panel.findChild<QCheckBox *>(QStringLiteral("SELLER_3")))
            box->setChecked(true);
        if (seller && kind == skRB)
            QCOMPARE(seller->maxLength(), 50);
        panel.CurrencyChoice()->setItemIndex(1);
        QCOMPARE(elements(panel.SearchDocument(srtRows)), document);

        panel.Clear();
        panel.CurrencyChoice()->setItemIndex(0);
        QCOMPARE(panel.SearchDocument(srtRows), empty);
    }

private:
    RecordingMessenger m_messenger;
};

QTEST_MAIN(TestSearchWindow)
#include "test_search_window.moc"
