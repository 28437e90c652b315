/*
 * Builds two fixed information dialogs. TfmAbout places a picture beside a grid of name, date,
 * author and link lines. Below them it adds a note, a donation link, a thanks group with a
 * four-column grid of names and a library link, and a close button. TfmDonate lists one read-only
 * account field and one info link per payment service, followed by a support link and a close
 * button. Link labels run their action when activated, and each Execute shows its dialog modally
 * until it is closed.
 */
#include "fmAboutU.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DialogPartsU.h"
#include "SlotGuardU.h"

namespace {

// Every visible text is converted here by codepage::ToQString.
QString Ui(std::string_view text) { return codepage::ToQString(text); }

// A label that opens Address when clicked (the address goes through the one safe opener).
QLabel* LinkLabel(QWidget* parent, const char* name, std::string_view text, std::function<void()> open) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  // The text is HTML-escaped inside a placeholder href, so it shows as a link. The lambda ignores
  // the activated target and runs the action it was given.
  label->setText("<a href=\"#\">" + Ui(text).toHtmlEscaped() + "</a>");
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  ConnectGuarded(label, &QLabel::linkActivated, parent, [open = std::move(open)] { open(); });
  return label;
}

std::function<void()> Opener(std::string_view address) {
  // Each click calls ShellOpen with the address given here.
  return [address] { ShellOpen(address); };
}

QLabel* Text(QWidget* parent, std::string_view text) {
  auto* label = new QLabel(Ui(text), parent);
  // Word wrap lets long notes break across lines, unlike LinkLead.
  label->setWordWrap(true);
  return label;
}

// A text that leads a link on one line: it keeps its width instead of wrapping beside the link.
QLabel* LinkLead(QWidget* parent, std::string_view text) { return new QLabel(Ui(text), parent); }

// Contributors named by their forum handles.
constexpr std::string_view kThanksNames[] = {"kinoman77", "film_fan", "Archivist", "Sova",
                                             "reel_keeper", "Tester-01", "Polka", "Mirage"};

}  // namespace

TfmAbout::TfmAbout(QWidget* owner) : QDialog(owner) {
  setObjectName("fmAbout");
  setWindowTitle(Ui(std::string("О программе"_w)));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  Image1 = DialogPicture(this);
  const QImage logo = LoadJpegResource("LOGO_04");
  // If the resource fails to load, the picture stays empty.
  if (!logo.isNull()) Image1->setPixmap(QPixmap::fromImage(logo));
  top->addWidget(Image1);
  auto* details = new QGridLayout;
  lblName = Text(this, maker::kProductLine);
  lblName->setObjectName("lblName");
  // The name is bold and four points larger than the label's default font.
  QFont bold = lblName->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 4);
  lblName->setFont(bold);
  details->addWidget(lblName, 0, 0, 1, 2);
  lblVersion = Text(this, maker::kVersion);
  lblVersion->setObjectName("lblVersion");
  // The version label is created and named, but it stays hidden and is never placed in the grid.
  lblVersion->hide();
  lblDate = Text(this, std::string("01 марта 2011"_w));
  lblDate->setObjectName("lblDate");
  details->addWidget(lblDate, 1, 0, 1, 2);
  details->addWidget(Text(this, std::string("Автор:"_w)), 2, 0);
  lblAuthor = Text(this, std::string("Команда Kadrolix"_w));
  lblAuthor->setObjectName("lblAuthor");
  details->addWidget(lblAuthor, 2, 1);
  details->addWidget(Text(this, std::string("Сайт:"_w)), 3, 0);
  lblHomePage = LinkLabel(this, "lblHomePage", maker::kSiteUrl, Opener(maker::kSiteUrl));
  details->addWidget(lblHomePage, 3, 1);
  details->addWidget(Text(this, std::string("Форум:"_w)), 4, 0);
  lblForum = LinkLabel(this, "lblForum", maker::kForumUrl, Opener(maker::kForumUrl));
  details->addWidget(lblForum, 4, 1);
  details->addWidget(Text(this, std::string("E-mail:"_w)), 5, 0);
  edEmail = new QLineEdit(Ui(maker::kEmail), this);
  edEmail->setObjectName("edEmail");
  edEmail->setReadOnly(true);
  details->addWidget(edEmail, 5, 1);
  // Stretch factor 1 gives the details any width the picture leaves over.
  top->addLayout(details, 1);
  layout->addLayout(top);
  layout->addWidget(Text(this,
                         "Если у Вас есть пожелания или замечания к программе, или она Вам просто понравилась, Вы "
                         "можете оставить свое сообщение на форуме или написать на e-mail."_w));
  auto* thank = new QHBoxLayout;
  thank->addWidget(LinkLead(this, std::string("Оценили программу? Узнайте"_w)));
  // Instead of opening an address, this link opens the donation dialog modally over this one.
  Label1 = LinkLabel(this, "Label1", std::string("как отблагодарить автора"_w), [this] { TfmDonate::Execute(this); });
  thank->addWidget(Label1);
  thank->addStretch();
  layout->addLayout(thank);

  auto* thanks = new QGroupBox(Ui(std::string("Благодарности:"_w)), this);
  auto* thanksLayout = new QVBoxLayout(thanks);
  thanksLayout->addWidget(Text(thanks, std::string("Спасибо всем, кто принимает участие в развитии проекта. Ваша помощь неоценима :)"_w)));
  thanksLayout->addWidget(Text(thanks, std::string("Доска почета:"_w)));
  auto* names = new QGridLayout;
  names->setObjectName("ThanksNames");
  int index = 0;
  // Names fill rows of four: the sixth name, index 5, goes to row 1, column 1.
  for (std::string_view name : kThanksNames) {
    names->addWidget(Text(thanks, name), index / 4, index % 4);
    ++index;
  }
  thanksLayout->addLayout(names);
  auto* mediaInfo = new QHBoxLayout;
  mediaInfo->addWidget(LinkLead(thanks, std::string("Отдельное спасибо автору библиотеки "_w)));
  lblMediaInfoHomepage = LinkLabel(thanks, "lblMediaInfoHomepage", "MediaInfo", Opener(maker::kMediaInfoUrl));
  mediaInfo->addWidget(lblMediaInfoHomepage);
  mediaInfo->addStretch();
  thanksLayout->addLayout(mediaInfo);
  layout->addWidget(thanks);

  BitBtn1 = new QPushButton(Ui(std::string("Закрыть"_w)), this);
  BitBtn1->setObjectName("BitBtn1");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  layout->addLayout(buttons);
  // Close rejects the dialog, which ends the exec call in Execute.
  ConnectGuarded(BitBtn1, &QPushButton::clicked, this, [this] { reject(); });
}

void TfmAbout::Execute(QWidget* owner) {
  // The dialog lives on the stack, so it is destroyed as soon as exec returns.
  TfmAbout window(owner);
  window.exec();
}

TfmDonate::TfmDonate(QWidget* owner) : QDialog(owner) {
  setObjectName("fmDonate");
  setWindowTitle(Ui(std::string("Поддержать Kadrolix"_w)));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text(this, std::string("Поддержите проект, сделав взнос на одну из систем оплаты:"_w)));
  int number = 0;
  for (const maker::TPaymentService& service : maker::kPaymentServices) {
    auto* group = new QGroupBox(Ui(service.name), this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* account = new QLineEdit(Ui(service.account), group);
    // Account fields are numbered from 1 in service order: edAccount1, edAccount2, and so on.
    account->setObjectName(QString("edAccount%1").arg(++number));
    account->setReadOnly(true);
    groupLayout->addWidget(account);
    // Every service's info label has the same object name, unlike the account fields.
    groupLayout->addWidget(LinkLabel(group, "lblServiceInfo", std::string("Информация о платежной системе"_w),
                                     Opener(service.infoUrl)));
    layout->addWidget(group);
  }
  Label5 = LinkLabel(this, "Label5", std::string("Дополнительная информация о способах поддержки"_w),
                     Opener(maker::kSupportTopicUrl));
  layout->addWidget(Label5);
  layout->addWidget(Text(this, std::string("Большое спасибо!"_w)));
  btnClose = new QPushButton(Ui(std::string("Закрыть"_w)), this);
  btnClose->setObjectName("btnClose");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);
  // Like the about box, closing rejects the dialog and ends exec.
  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { reject(); });
}

void TfmDonate::Execute(QWidget* owner) {
  TfmDonate window(owner);
  window.exec();
}
