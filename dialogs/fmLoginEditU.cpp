/*
 * Builds the dialog that sets or removes the catalogue's login and password and applies the choice
 * through TLoginEditRules. Prepare must run first: it creates the rules for a database, and until
 * then ShowGroups and btnApplyClick do nothing. Apply gathers the edits and runs the decision as a
 * job off the UI thread. The job's Finished handler shows an error or a warning, or stores the
 * decision, sets applied_ and closes the dialog. Closing through reject drops a running job and
 * re-enables Apply.
 */
#include "fmLoginEditU.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "DialogPartsU.h"
#include "ServicesU.h"
#include "SlotGuardU.h"

namespace {

QString Ui(std::string_view text) { return codepage::ToQString(text); }

QLineEdit* MakeEdit(QWidget* parent, const char* name, bool password) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  if (password) edit->setEchoMode(QLineEdit::Password);
  // Each edit is limited to the rules' capacity and to what the code page can hold.
  SetCodePageValidator(edit, static_cast<int>(TLoginEditRules::kCapacity));
  return edit;
}

}  // namespace

TfmLoginEdit::TfmLoginEdit(QWidget* owner) : QDialog(owner) {
  setObjectName("fmLoginEdit");
  setWindowTitle(Ui("Редактирование  пароля"_w));
  Image1 = DialogPicture(this);

  auto* gbAction = new QGroupBox(Ui("Действие"_w), this);
  rbSetNew = new QRadioButton(Ui("Установить защиту"_w), gbAction);
  rbSetNew->setObjectName("rbSetNew");
  rbClear = new QRadioButton(Ui("Убрать защиту"_w), gbAction);
  rbClear->setObjectName("rbClear");
  auto* actionLayout = new QVBoxLayout(gbAction);
  actionLayout->addWidget(rbSetNew);
  actionLayout->addWidget(rbClear);

  gbNew = new QGroupBox(Ui("Новые логин и пароль"_w), this);
  gbNew->setObjectName("gbNew");
  edNewLogin = MakeEdit(gbNew, "edNewLogin", false);
  edNewPass1 = MakeEdit(gbNew, "edNewPass1", true);
  edNewPass2 = MakeEdit(gbNew, "edNewPass2", true);
  auto* newLayout = new QFormLayout(gbNew);
  newLayout->addRow(Ui("Логин"_w), edNewLogin);
  newLayout->addRow(Ui("Пароль"_w), edNewPass1);
  newLayout->addRow(Ui("Повторите пароль"_w), edNewPass2);

  gbOld = new QGroupBox(Ui("Старые логин и пароль"_w), this);
  gbOld->setObjectName("gbOld");
  edOldLogin = MakeEdit(gbOld, "edOldLogin", false);
  edOldPass = MakeEdit(gbOld, "edOldPass", true);
  auto* oldLayout = new QFormLayout(gbOld);
  oldLayout->addRow(Ui("Логин"_w), edOldLogin);
  oldLayout->addRow(Ui("Пароль"_w), edOldPass);

  auto* note = new QLabel(Ui("Если вы установите пароль на базу, вам нужно будет проходить авторизацию каждый раз "
                             "при ее загрузке. Если логин и пароль не известны, базу открыть не удастся."_w),
                          this);
  note->setWordWrap(true);

  btnApply = new QPushButton(Ui("Применить"_w), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);
  btnCancel = new QPushButton(Ui("Отмена"_w), this);
  btnCancel->setObjectName("btnCancel");

  auto* left = new QVBoxLayout;
  left->addWidget(Image1);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(note);
  right->addWidget(gbAction);
  right->addWidget(gbNew);
  right->addWidget(gbOld);
  right->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(DialogButtonRow(btnApply, btnCancel));

  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  ConnectGuarded(rbSetNew, &QRadioButton::clicked, this, [this] { rbSetNewClick(); });
  ConnectGuarded(rbClear, &QRadioButton::clicked, this, [this] { rbClearClick(); });
}

void TfmLoginEdit::Prepare(TSDataBase& db, std::function<void()> setModified) {
  // Each Prepare creates a fresh rules object and hands setModified to it. applied_ is reset so a
  // reused dialog does not report an earlier store.
  rules_ = std::make_unique<TLoginEditRules>(db, std::move(setModified));
  applied_ = false;
  Image1->setPixmap(QPixmap::fromImage(LoadJpegResource("LOCK_01")));
  rbSetNew->setChecked(true);
  // Setting new protection is always the starting choice; removal is offered only when the rules
  // allow it.
  rbClear->setEnabled(rules_->ClearAllowed());
  ShowGroups();
}

void TfmLoginEdit::ShowGroups() {
  if (!rules_) return;
  const bool setNew = rbSetNew->isChecked();
  gbNew->setVisible(TLoginEditRules::NewGroupVisible(setNew));
  // The new group's visibility depends only on the choice; the old group's also depends on the
  // rules built for the database.
  gbOld->setVisible(rules_->OldGroupVisible(setNew));
}

void TfmLoginEdit::rbSetNewClick() {
  GuardSlot([&] { ShowGroups(); });
}

void TfmLoginEdit::rbClearClick() {
  GuardSlot([&] { ShowGroups(); });
}

void TfmLoginEdit::btnApplyClick() {
  GuardSlot([&] {
    if (!rules_) return;
    TLoginEditInput input;
    input.setNew = rbSetNew->isChecked();
    input.newLogin = TextOf(edNewLogin);
    input.newPass1 = TextOf(edNewPass1);
    input.newPass2 = TextOf(edNewPass2);
    input.oldLogin = TextOf(edOldLogin);
    input.oldPass = TextOf(edOldPass);
    // A second click while a job runs is ignored; Apply is also disabled below until the job ends.
    if (job_) return;
    // Verifying the old password and hashing the new one take a good part of a second: they run off the
    // UI thread on a copy of the header, which is written here once they are done.
    auto decision = std::make_shared<TLoginEditRules::TDecision>();
    // The job captures only copies (the input, the header and the iteration count), so it never
    // touches the dialog or the database while it runs. decision is shared so the result outlives
    // either side.
    job_ = std::make_unique<TJob>(
        [decision, input, header = rules_->Header(), iterations = rules_->Iterations](TJobContext&) {
          *decision = TLoginEditRules::Decide(input, header, iterations);
        });
    btnApply->setEnabled(false);
    // The handler is connected before Start, so the signal has a receiver however soon the job
    // ends.
    ConnectGuarded(job_.get(), &TJob::Finished, this, [this, decision](const std::string& error) {
      job_.release()->deleteLater();  // it is sending this signal
      btnApply->setEnabled(true);
      // On a job error the dialog stays open with Apply enabled again, so the user can retry.
      if (!error.empty()) {
        ShowMessageBox(kApplicationTitle, error, MB_OK | MB_ICONERROR);
        return;
      }
      // When the rules return a message, nothing is stored and the dialog stays open.
      if (!decision->Message.empty()) {
        ShowMessageBox(kApplicationTitle, decision->Message, MB_OK | MB_ICONWARNING);
        return;
      }
      // The database header is written only here, on the UI thread, after the job has succeeded.
      rules_->Store(*decision);
      applied_ = true;
      accept();
    });
    job_->Start();
  });
}

void TfmLoginEdit::reject() {
  // Destroying the job disconnects its Finished handler, so a decision that arrives after
  // cancelling is never stored.
  job_.reset();
  btnApply->setEnabled(true);
  QDialog::reject();
}

// Cancel goes through reject, so the job is dropped the same way as when Escape closes the dialog.
void TfmLoginEdit::btnCancelClick() { reject(); }
