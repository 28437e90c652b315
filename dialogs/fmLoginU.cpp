/*
 * Builds the prompt shown before a password-protected catalogue is loaded, and checks the typed
 * login and password off the UI thread. Prepare loads the lock picture, hands the login and stored
 * password to check_ and shows the file name. btnApplyClick runs a copy of check_ in a TJob and
 * disables the apply button meanwhile. On the job's Finished signal the dialog accepts, shows the
 * check's message in lblStatus, or reports a job error. reject drops a running job and turns the
 * button back on.
 */
#include "fmLoginU.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "DialogPartsU.h"
#include "ServicesU.h"
#include "SlotGuardU.h"

namespace {
// Turns the code-page text of captions and messages into a QString for the widgets.
QString Ui(std::string_view text) { return codepage::ToQString(text); }
}  // namespace

TfmLogin::TfmLogin(QWidget* owner) : QDialog(owner) {
  setObjectName("fmLogin");
  setWindowTitle(Ui("Kadrolix 2.5:   Защита базы"_w));
  Image1 = DialogPicture(this);
  lblFileName = new QLabel(this);
  lblFileName->setObjectName("lblFileName");
  lblFileName->setFixedWidth(kFileNameWidth);
  lblFileName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setStyleSheet("color: #C00000;");
  edLogin = new QLineEdit(this);
  edLogin->setObjectName("edLogin");
  SetCodePageValidator(edLogin, 255);
  edPassword = new QLineEdit(this);
  edPassword->setObjectName("edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  SetCodePageValidator(edPassword, 255);
  btnApply = new QPushButton(Ui("Применить"_w), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);
  btnCancel = new QPushButton(Ui("Отмена"_w), this);
  btnCancel->setObjectName("btnCancel");

  auto* fields = new QFormLayout;
  fields->addRow(Ui("Логин"_w), edLogin);
  fields->addRow(Ui("Пароль"_w), edPassword);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(Ui("Программа пытается загрузить файл"_w), this));
  right->addWidget(lblFileName);
  right->addWidget(new QLabel(Ui("База защищена паролем"_w), this));
  right->addLayout(fields);
  right->addWidget(lblStatus);
  right->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(Image1, 0, Qt::AlignTop);
  top->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(DialogButtonRow(btnApply, btnCancel));

  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

// Called before exec. The status line is cleared so that a message from an earlier attempt does
// not remain, and the file name is fitted to the label's fixed width while the full path goes to
// the tooltip.
void TfmLogin::Prepare(const std::filesystem::path& fileName, std::string login, std::string storedPassword) {
  Image1->setPixmap(QPixmap::fromImage(LoadJpegResource("LOCK_01")));
  check_.Prepare(std::move(login), std::move(storedPassword));
  const QString name = codepage::PathToQString(fileName);
  lblFileName->setText(LoginFileNameCaption(name, lblFileName->width()));
  lblFileName->setToolTip(name);
  lblStatus->clear();
}

void TfmLogin::btnApplyClick() {
  GuardSlot([&] {
    // job_ stays set until Finished arrives or the dialog is rejected, so a second click during a
    // check is ignored.
    if (job_) return;
    // Verifying against a slow hash takes a good part of a second: it runs off the UI thread on a copy of
    // the check.
    auto answer = std::make_shared<std::pair<TLoginCheck, std::string>>(check_, std::string());
    // The job sees only the shared copy and the texts captured here, never the widgets; both the
    // job and the Finished handler hold answer, so it lives as long as either needs it.
    job_ = std::make_unique<TJob>([answer, login = TextOf(edLogin), password = TextOf(edPassword)](TJobContext&) {
      answer->second = answer->first.Apply(login, password);
    });
    // Enabled again when the job finishes or the dialog is rejected.
    btnApply->setEnabled(false);
    ConnectGuarded(job_.get(), &TJob::Finished, this, [this, answer](const std::string& error) {
      job_.release()->deleteLater();  // it is sending this signal
      btnApply->setEnabled(true);
      // A non-empty error means the job itself failed, as opposed to a refused login; it is shown
      // in a message box and the dialog stays open.
      if (!error.empty()) {
        ShowMessageBox(kApplicationTitle, error, MB_OK | MB_ICONERROR);
        return;
      }
      // Only the Accepted flag is taken back from the copy; the rest of check_ stays as Prepare
      // left it.
      check_.Accepted = answer->first.Accepted;
      if (check_.Accepted) return accept();
      // On a refusal the text Apply returned is shown, and the dialog stays open for another try.
      lblStatus->setText(Ui(answer->second));
    });
    job_->Start();
  });
}

void TfmLogin::reject() {
  // Deleting the job object also disconnects its Finished signal from this dialog, and Checking
  // turns false.
  job_.reset();
  btnApply->setEnabled(true);
  QDialog::reject();
}

void TfmLogin::btnCancelClick() {
  // Cleared before reject, so that a caller reading Accepted after exec sees a refusal even if
  // check_ was accepted in an earlier showing.
  check_.Accepted = false;
  reject();
}
