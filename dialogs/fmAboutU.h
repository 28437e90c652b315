#pragma once
// TfmAbout: the program's name, version and release date, the maker's details and the thanks;
// TfmDonate: how to support the project. Both hold fixed texts; their links open through ShellOpen.

#include <QDialog>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;

// The maker's details shown by the about and support windows.
namespace maker {
inline constexpr std::string_view kProductLine = "Kadrolix 2.5.722";
inline constexpr std::string_view kVersion = "v.2.5.722";
inline constexpr std::string_view kSiteUrl = "https://kadrolix.example.org/";
inline constexpr std::string_view kForumUrl = "https://kadrolix.example.org/forum/";
inline constexpr std::string_view kSupportTopicUrl = "https://kadrolix.example.org/forum/support/";
inline constexpr std::string_view kEmail = "team@kadrolix.example.org";
inline constexpr std::string_view kMediaInfoUrl = "https://mediaarea.net/MediaInfo";
// The payment services of the support window: name, account, information page.
struct TPaymentService {
  std::string_view name;
  std::string_view account;
  std::string_view infoUrl;
};
inline constexpr TPaymentService kPaymentServices[] = {
    {"PayBox", "PB-000-1234-5678", "https://paybox.example.com/info"},
    {"CoinPost", "CP 4100 2000 3000 4000", "https://coinpost.example.com/help"},
};
}  // namespace maker

class TfmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TfmAbout(QWidget* owner = nullptr);
  static void Execute(QWidget* owner);

  QLabel* lblName;
  QLabel* Image1;
  QLabel* lblVersion;
  QLabel* lblDate;
  QLabel* lblAuthor;
  QLabel* lblHomePage;
  QLabel* lblForum;
  QLineEdit* edEmail;
  QLabel* Label1;
  QLabel* lblMediaInfoHomepage;
  QPushButton* BitBtn1;
};

class TfmDonate : public QDialog {
  Q_OBJECT

 public:
  explicit TfmDonate(QWidget* owner = nullptr);
  static void Execute(QWidget* owner);

  QLabel* Label5;
  QPushButton* btnClose;
};
