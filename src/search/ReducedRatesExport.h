#pragma once
// "Выгрузка из базы" → "Справочник льготных ставок": the reduced VAT rates are
// fetched again and their XML file is saved where the user says.
class QWidget;

namespace velaris {
class TClassifierCache;
}

namespace velaris::gui {

// Refreshes the book ("Справочник обновлен" / "Ошибка обновления
// справочника"), then offers the save dialog ("SaveRatesDialog") for its XML
// file and reports "Справочник сохранён: " + path or "Ошибка сохранения.\r\n"
// + the reason. True when the file was saved.
bool ExportReducedRates(TClassifierCache &cache, QWidget *parent);

} // namespace velaris::gui
