/*
 * The maintenance window over the open catalogue's fields. It shows a list of fields; beside it,
 * buttons delete the selected field, choose a source and a target field and copy values between
 * them, and change the catalogue's version. Each action first asks a Check function, which returns
 * a refusal text or an empty string, and asks the user before anything changes. Every change then
 * calls SetModified, which marks the window changed and runs the callback Execute supplies. A copy
 * is planned on a background job from a snapshot of the two fields, and CopyFinished writes the
 * plan on the window's thread. While a deletion or copy runs, TControlsLock keeps the groups and
 * the close button disabled.
 */
#include "fmAdminU.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "CatalogueEditsU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "ElidedLabelU.h"
#include "ErrorsU.h"
#include "ViewColumnsU.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"

namespace {

// Converts text held in the program's code page to a QString for display; S below makes an owning
// std::string from a view, for the message functions that take strings.
QString Ui(std::string_view text) { return codepage::ToQString(text); }
std::string S(std::string_view text) { return std::string(text); }

// Used both as the window title and as the caption of every message box this window shows.
const std::string kCaption = S("Администрирование базы"_w);

// How the window names a field: its caption, or its name when it has none.
QString ShownName(const TdbFieldInfo& field) {
  // A field with an empty caption is listed by its name; a field with a caption shows only the
  // caption, and its name is kept in the item's data.
  return Ui(field.GetCaption().empty() ? field.GetName() : field.GetCaption());
}
// The copy button's idle caption; CopyFinished restores it after the button has shown progress.
const QString kStartCaption = Ui("Начать!"_w);

}  // namespace

// Disables the groups and the close button for the life of the object; enables them again on every path.
class TfmAdmin::TControlsLock {
 public:
  // The constructor disables and the destructor enables again, so the locked state lasts exactly
  // as long as the lock object. Deletion holds it on the stack; a copy keeps it in copyLock_ until
  // CopyFinished resets it.
  explicit TControlsLock(TfmAdmin& form) : form_(form) { Set(false); }
  ~TControlsLock() { Set(true); }
  TControlsLock(const TControlsLock&) = delete;
  TControlsLock& operator=(const TControlsLock&) = delete;

 private:
  void Set(bool enabled) {
    // The close button is disabled too. Closing the window by other means still reaches reject,
    // which cancels a running copy.
    for (QWidget* w : std::initializer_list<QWidget*>{form_.gbFields, form_.gbDeleteFields, form_.gbCopyFields,
                                                       form_.btnChangeDBVersion, form_.btnClose})
      w->setEnabled(enabled);
  }
  TfmAdmin& form_;
};

// view may be null; the deletion handler checks it before applying column settings again. The
// handlers test readOnly_ themselves as well, so they do nothing in read-only mode even when
// called directly.
TfmAdmin::TfmAdmin(TSDataBase& db, TSDataSet* view, std::function<void()> setModified, bool readOnly,
                   QWidget* owner)
    : QDialog(owner), db_(db), view_(view), setModified_(std::move(setModified)), readOnly_(readOnly) {
  setObjectName("fmAdmin");
  setWindowTitle(Ui(kCaption));

  lblWarning = new QLabel(
      Ui("Добро пожаловать в панель администрирования базы данных. Представленные здесь функции следует "
         "использовать очень аккуратно и только в том случае, если отдаете себе отчет что делаете. Настоятельно "
         "рекомендуется предварительно сделать резервную копию базы."_w),
      this);
  lblWarning->setObjectName("lblWarning");
  lblWarning->setWordWrap(true);

  gbFields = new QGroupBox(Ui("Поля базы"_w), this);
  gbFields->setObjectName("gbFields");
  lbFields = new QListWidget(gbFields);
  lbFields->setObjectName("lbFields");
  lbFields->setStyleSheet("QListWidget { background: white; color: black; }");
  (new QVBoxLayout(gbFields))->addWidget(lbFields);

  gbDeleteFields = new QGroupBox(Ui("Удаление полей"_w), this);
  gbDeleteFields->setObjectName("gbDeleteFields");
  btnDeleteField = new QPushButton(Ui("Удалить выбранное поле"_w), gbDeleteFields);
  btnDeleteField->setObjectName("btnDeleteField");
  (new QVBoxLayout(gbDeleteFields))->addWidget(btnDeleteField);

  gbCopyFields = new QGroupBox(Ui("Перенос полей"_w), this);
  gbCopyFields->setObjectName("gbCopyFields");
  btnCopyFrom = new QPushButton(Ui("Перенести данные ИЗ этого поля"_w), gbCopyFields);
  btnCopyFrom->setObjectName("btnCopyFrom");
  btnCopyTo = new QPushButton(Ui("Перенести данные В это поле"_w), gbCopyFields);
  btnCopyTo->setObjectName("btnCopyTo");
  // The chosen fields' captions take the width the group has, never more: a long caption would widen the
  // group and narrow the field list until its names were cut.
  lblCopyValuesFrom = new TElidedLabel(gbCopyFields);
  lblCopyValuesFrom->setObjectName("lblCopyValuesFrom");
  lblCopyValuesTo = new TElidedLabel(gbCopyFields);
  lblCopyValuesTo->setObjectName("lblCopyValuesTo");
  lblCopyOperationType = new QLabel(Ui("Добавление"_w), gbCopyFields);
  lblCopyOperationType->setObjectName("lblCopyOperationType");
  rbCopyFieldValues = new QRadioButton(Ui("Добавить информацию к полю-приемнику"_w), gbCopyFields);
  rbCopyFieldValues->setObjectName("rbCopyFieldValues");
  // Append is the starting mode, which matches the label text set just above it.
  rbCopyFieldValues->setChecked(true);
  rbReplaceFieldValues = new QRadioButton(Ui("Заменить информацию поля приемника источником"_w), gbCopyFields);
  rbReplaceFieldValues->setObjectName("rbReplaceFieldValues");
  edCopyFieldsSeparator = new QLineEdit(", ", gbCopyFields);
  edCopyFieldsSeparator->setObjectName("edCopyFieldsSeparator");
  SetCodePageValidator(edCopyFieldsSeparator, 255);
  btnCopyFieldValues = new QPushButton(kStartCaption, gbCopyFields);
  btnCopyFieldValues->setObjectName("btnCopyFieldValues");

  auto* chosen = new QGridLayout;
  chosen->addWidget(new QLabel(Ui("из поля:"_w), gbCopyFields), 0, 0);
  chosen->addWidget(lblCopyValuesFrom, 0, 1);
  chosen->addWidget(new QLabel(Ui("в поле:"_w), gbCopyFields), 1, 0);
  chosen->addWidget(lblCopyValuesTo, 1, 1);
  // Column 1 stretches so that the elided captions take whatever width the group has left after
  // the fixed labels.
  chosen->setColumnStretch(1, 1);
  auto* separator = new QHBoxLayout;
  separator->addWidget(new QLabel(Ui("Разделитель между полями"_w), gbCopyFields));
  separator->addWidget(edCopyFieldsSeparator);
  auto* copy = new QVBoxLayout(gbCopyFields);
  copy->addWidget(btnCopyFrom);
  copy->addWidget(btnCopyTo);
  copy->addLayout(chosen);
  copy->addWidget(lblCopyOperationType);
  copy->addWidget(rbCopyFieldValues);
  copy->addWidget(rbReplaceFieldValues);
  copy->addLayout(separator);
  copy->addWidget(btnCopyFieldValues);

  btnChangeDBVersion = new QPushButton(Ui("Изменить версию базы"_w), this);
  btnChangeDBVersion->setObjectName("btnChangeDBVersion");
  btnClose = new QPushButton(Ui("Закрыть"_w), this);
  btnClose->setObjectName("btnClose");

  auto* right = new QVBoxLayout;
  right->addWidget(gbDeleteFields);
  right->addWidget(gbCopyFields);
  right->addWidget(btnChangeDBVersion);
  right->addStretch();
  auto* middle = new QHBoxLayout;
  // Equal stretch factors give the field list and the right-hand column half the width each.
  middle->addWidget(gbFields, 1);
  middle->addLayout(right, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblWarning);
  layout->addLayout(middle, 1);
  layout->addLayout(bottom);
  resize(620, 480);

  ConnectGuarded(btnDeleteField, &QPushButton::clicked, this, [this] { btnDeleteFieldClick(); });
  ConnectGuarded(btnCopyFrom, &QPushButton::clicked, this, [this] { btnCopyFromClick(); });
  ConnectGuarded(btnCopyTo, &QPushButton::clicked, this, [this] { btnCopyToClick(); });
  ConnectGuarded(btnCopyFieldValues, &QPushButton::clicked, this, [this] { btnCopyFieldValuesClick(); });
  ConnectGuarded(btnChangeDBVersion, &QPushButton::clicked, this, [this] { btnChangeDBVersionClick(); });
  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  ConnectGuarded(rbCopyFieldValues, &QRadioButton::clicked, this, [this] { rbCopyFieldValuesClick(); });
  ConnectGuarded(rbReplaceFieldValues, &QRadioButton::clicked, this, [this] { rbReplaceFieldValuesClick(); });

  if (readOnly_) {
    // Nothing here may change a catalogue opened for reading only.
    for (QWidget* w : std::initializer_list<QWidget*>{gbDeleteFields, gbCopyFields, btnChangeDBVersion})
      w->setEnabled(false);
  }
}

TfmAdmin::~TfmAdmin() = default;

// Refuses with a warning, without creating the window, when reading only or when MainDataBase
// holds no catalogue. Otherwise it builds the window over the main database and data set, fills it
// and runs it modally. The result is Changed(), which is true once SetModified has run at least
// once.
bool TfmAdmin::Execute(QWidget* owner, bool readOnly) {
  if (readOnly) {
    Services().MessageBox(kCaption,
                          S("База открыта в режиме \"только для чтения\": администрирование базы недоступно."_w),
                          MB_OK | MB_ICONWARNING);
    return false;
  }
  TSDataBase* db = MainDataBase().get();
  if (!db) {
    Services().MessageBox(kCaption, S("Нет открытой базы данных."_w), MB_OK | MB_ICONWARNING);
    return false;
  }
  // The main window shows the new fields once, when the window closes.
  TCatalogueEdits::TBatch batch(CatalogueEdits());
  // The form is declared after the batch. Locals go in reverse order of declaration, so the form
  // is destroyed first and every Schema change it records falls inside the batch.
  TfmAdmin form(*db, MainDataSet().get(), [] { CatalogueEdits().Change({TCatalogueChange::TKind::Schema}); }, readOnly,
                owner);
  form.Prepare();
  form.exec();
  return form.Changed();
}

// Rebuilds the list in db_ field order. Each item shows ShownName, keeps the real name in
// Qt::UserRole for SelectedField, and has a tooltip of name and type: a field named Year of type
// Int shows "Year (Int)". It then clears both chosen fields, so no choice survives a rebuild.
// Execute calls it before exec, and the deletion handler calls it after a deletion.
void TfmAdmin::Prepare() {
  lbFields->clear();
  for (int i = 0; i < db_.FieldCount(); ++i) {
    const TdbFieldInfo& field = db_.Field(i);
    auto* item = new QListWidgetItem(ShownName(field));
    item->setData(Qt::UserRole, Ui(field.GetName()));
    item->setToolTip(Ui(field.GetName() + " (" + field.GetFieldType() + ")"));
    lbFields->addItem(item);
  }
  // Selecting row 0 gives SelectedField a field at once. With no fields, no row is current and
  // SelectedField returns an empty string.
  if (lbFields->count() > 0) lbFields->setCurrentRow(0);
  source_.clear();
  target_.clear();
  ShowChosenFields();
}

std::string TfmAdmin::SelectedField() const {
  const QListWidgetItem* item = lbFields->currentItem();
  // The field name is read back from the item's data, not its shown text. An empty result means no
  // current item, which every handler treats as nothing to do.
  return item ? codepage::FromQString(item->data(Qt::UserRole).toString()) : std::string();
}

void TfmAdmin::SetModified() {
  // changed_ is what Execute returns; an empty callback is skipped.
  changed_ = true;
  if (setModified_) setModified_();
}

void TfmAdmin::ShowChosenFields() {
  // Each chosen name is looked up in db_ again so the label shows the current caption. An empty
  // name, or one FieldIndex no longer finds (a negative index), shows an empty label.
  const auto caption = [this](const std::string& name) {
    const int column = name.empty() ? -1 : db_.FieldIndex(name);
    return column < 0 ? QString() : ShownName(db_.Field(column));
  };
  for (const auto& [label, field] : {std::pair{lblCopyValuesFrom, &source_}, std::pair{lblCopyValuesTo, &target_}}) {
    label->setText(caption(*field));
    label->setToolTip(label->text());  // whole, where the label is too narrow for it
  }
}

// The checks run in order: read-only and an empty selection return silently; a non-empty refusal
// from CheckFieldDeletion is shown instead; then the user must answer Yes. Only after that is the
// field deleted under the lock, any chosen field naming it dropped, and the list rebuilt.
void TfmAdmin::btnDeleteFieldClick() {
  if (readOnly_) return;
  const std::string field = SelectedField();
  if (field.empty()) return;
  if (const std::string refusal = CheckFieldDeletion(db_, field); !refusal.empty()) {
    Services().MessageBox(kCaption, refusal, MB_OK | MB_ICONWARNING);
    return;
  }
  if (Services().MessageBox(kCaption, FieldDeletionQuestion(db_, field), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // The lock lasts until the function returns, so the controls stay disabled through the deletion
  // and Prepare, and are enabled again even if one of them throws.
  TControlsLock lock(*this);
  DeleteCatalogueField(db_, view_, field);
  // The column settings drop the field too, so that view column i and settings entry i stay one field.
  if (view_ && Settings) ApplyColumnSettings(*view_, Settings->Main.Columns);
  if (source_ == field) source_.clear();
  if (target_ == field) target_.clear();
  SetModified();
  Prepare();
}

void TfmAdmin::btnCopyFromClick() {
  // Only the name is recorded here; nothing judges the pair of fields until CheckFieldCopy runs
  // when the copy starts.
  if (readOnly_ || SelectedField().empty()) return;
  source_ = SelectedField();
  ShowChosenFields();
}

void TfmAdmin::btnCopyToClick() {
  if (readOnly_ || SelectedField().empty()) return;
  target_ = SelectedField();
  ShowChosenFields();
}

// Only the label changes; the mode itself is read from rbCopyFieldValues when the copy starts.
void TfmAdmin::rbCopyFieldValuesClick() { lblCopyOperationType->setText(Ui("Добавление"_w)); }
void TfmAdmin::rbReplaceFieldValuesClick() { lblCopyOperationType->setText(Ui("Замена"_w)); }

void TfmAdmin::btnCopyFieldValuesClick() {
  if (readOnly_) return;
  // The checked radio button picks Append; otherwise the mode is Replace. A non-empty refusal from
  // CheckFieldCopy stops here before any job exists.
  const TFieldCopyMode mode = rbCopyFieldValues->isChecked() ? TFieldCopyMode::Append : TFieldCopyMode::Replace;
  if (const std::string refusal = CheckFieldCopy(db_, source_, target_, mode); !refusal.empty()) {
    Services().MessageBox(kCaption, refusal, MB_OK | MB_ICONWARNING);
    return;
  }
  // The worker gets a copy of the two fields' values, not the engine: the main window under this one
  // keeps painting its grids from the engine meanwhile, and a write beside those reads would race. The
  // engine is written on this thread once the plan is ready and the user has agreed to any cut. Nothing
  // changes the two fields in between: this window is modal and its controls stay locked until then.
  auto input = std::make_shared<const TFieldCopyInput>(
      TakeFieldCopyInput(db_, source_, target_, mode, codepage::FromQString(edCopyFieldsSeparator->text())));
  // The lock is kept in a member, unlike the deletion's stack lock, because the job finishes after
  // this handler has returned.
  copyLock_ = std::make_unique<TControlsLock>(*this);
  // The button doubles as the progress display from here until CopyFinished restores its caption.
  btnCopyFieldValues->setText("0 / 0");
  copyJob_ = MakeResultJob<TFieldCopyPlan>(
      [input](TJobContext& ctx) {
        // The progress and cancel lambdas capture ctx by reference; they are only used inside this
        // PlanFieldCopy call.
        return PlanFieldCopy(
            *input, [&ctx](int done, int total) { ctx.Progress(0, done, total); },
            [&ctx] { return ctx.Cancelled(); });
      },
      [this](TFieldCopyPlan&& plan) { copyPlan_ = std::move(plan); });
  connect(copyJob_.get(), &TJob::ProgressChanged, this, [this](const TJobProgress& p) {
    btnCopyFieldValues->setText(QString("%1 / %2").arg(p.wParam).arg(p.lParam));
  });
  ConnectGuarded(copyJob_.get(), &TJob::Finished, this, [this](const std::string& error) { CopyFinished(error); });
  copyJob_->Start();
}

void TfmAdmin::CopyFinished(const std::string& error) {
  // Read before the release below, because copyJob_ is empty afterwards. Clearing copyJob_ also
  // makes Copying() return false.
  const bool cancelled = copyJob_->WasCancelled();
  // The job goes once this handler is over (it is still sending this signal).
  copyJob_.release()->deleteLater();
  copyLock_.reset();
  btnCopyFieldValues->setText(kStartCaption);
  // std::exchange moves the plan out and leaves copyPlan_ empty, so a later copy never sees this
  // one's plan.
  std::optional<TFieldCopyPlan> plan = std::exchange(copyPlan_, std::nullopt);
  const auto fail = [](const std::string& text) { Services().MessageBox(kCaption, text, MB_OK | MB_ICONERROR); };
  if (cancelled) return;  // the window is closing: nothing was written
  if (!error.empty()) return fail(error);
  if (!plan) return;
  // The question is asked only when some values would be cut and the target field still exists.
  // With Cut 3 and a capacity of 50, it names 3 records and 50 characters. Any answer but Yes
  // returns before anything is written.
  if (plan->Cut > 0 && db_.FieldExists(plan->Target)) {
    const std::string question =
        S("В "_w) + std::to_string(plan->Cut) + S(" записях новое значение длиннее поля-приемника ("_w) +
        std::to_string(db_.FieldInfoByName(plan->Target).Capacity()) +
        S(" символов) и будет обрезано.\r\nПродолжить?"_w);
    if (Services().MessageBox(kCaption, question, MB_YESNO | MB_ICONWARNING) != IDYES) return;
  }
  TFieldCopyResult result;
  // Any exception from ApplyFieldCopy becomes an error box, using MessageOfFailure with a fallback
  // text, and changed_ is left as it was.
  try {
    result = ApplyFieldCopy(db_, *plan);
  } catch (...) {
    return fail(MessageOfFailure(std::current_exception(), S("Не удалось перенести значения поля."_w)));
  }
  // A copy that changed no record does not mark the catalogue modified.
  if (result.Changed > 0) SetModified();
}

void TfmAdmin::reject() {
  // The job is cancelled before the dialog closes. If CopyFinished runs afterwards, WasCancelled
  // is true and it returns before writing.
  if (copyJob_) copyJob_->Cancel();
  QDialog::reject();
}

// The input is prefilled with the current version, and the prompt shows it as the example.
// Cancelling the input returns. CheckCatalogueVersion either gives a refusal text or puts the
// accepted value into version. Entering the current version again changes nothing and does not
// mark the catalogue modified.
void TfmAdmin::btnChangeDBVersionClick() {
  if (readOnly_) return;
  std::string typed = db_.Version;
  if (!Services().InputQuery(S("Изменение версии базы"_w),
                             S("Введите новое значение версии базы. Пример: "_w) + db_.Version, typed))
    return;
  std::string version;
  if (const std::string refusal = CheckCatalogueVersion(typed, version); !refusal.empty()) {
    Services().MessageBox(kCaption, refusal, MB_OK | MB_ICONWARNING);
    return;
  }
  if (version == db_.Version) return;
  db_.SetVersion(version);
  SetModified();
}

// Execute's result comes from Changed, not from whether the dialog was accepted or rejected.
void TfmAdmin::btnCloseClick() { accept(); }
