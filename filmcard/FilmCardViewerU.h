#pragma once
// The viewer of film cards: shows a card page, serves its pictures by name, reports clicks with the raw
// link text. Behind a small interface so the viewer can be replaced; TFilmCardViewer is the QTextBrowser
// one.
//
// Before a page is shown its picture names are swapped for short tokens ("kximg:<n>") that the viewer
// maps back to the exact names: the names never pass through a QUrl, which would change paths holding
// "%", "#", "?" or blanks. Percent widths of pictures, which the rich-text engine drops, become pixel
// widths worked out from the viewer's width.

#include <QImage>
#include <QTextBrowser>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A page prepared for the viewer: the picture names replaced by tokens, with the names in token order.
struct TPreparedCard {
  std::string html;
  std::vector<std::string> sources;  // sources[n] is the picture of "kximg:<n>", as the page named it
  std::vector<std::string> styles;   // styles[n] is the style sheet of "kxcss:<n>"
};

// Replaces every picture name of the page and every style sheet address (href of link, as "kxcss:<n>") (src of img, entities decoded) by "kximg:<n>" and gives every
// picture with a width in percent, or of class "cover" without a width, a width in pixels: the percent of
// the room left in its table row (ViewportWidth shared by the row's cells), the cover CoverRatio of it.
// Texts are Windows-1251.
// TokenTag goes between the token's colon and its number ("kximg:<tag><n>").
TPreparedCard PrepareCardForViewer(std::string_view html, int viewportWidth, double coverRatio,
                                   std::string_view tokenTag = {});

// A link of the shown page as the program's text: as it is when the code page holds it; otherwise a path or a
// file address becomes the "file://" address of the path's bytes, any other address has its characters
// percent-encoded (the page's character references reach the link as the letters they stand for).
std::string CardLinkText(const QString& anchor);

class ICardViewer {
 public:
  virtual ~ICardViewer() = default;

  // Shows a page (Windows-1251). Every picture is looked up anew: the cache of the last page is dropped.
  // MemoryImages are served by their names before anything is read from disk.
  virtual void ShowCard(const std::string& html, std::map<std::string, QImage> memoryImages = {}) = 0;
  virtual void ClearCard() = 0;
  // Reads a local card page (Windows-1251) and shows it; relative picture names then resolve against
  // its folder. False when the file cannot be read.
  virtual bool ShowPageFile(const std::filesystem::path& file) = 0;
  virtual void ScrollToAnchor(std::string_view anchor) = 0;
  virtual std::string SelectedText() const = 0;
  // Relative picture names resolve against this folder (the theme's folder while themes are in use).
  virtual void SetImageFolder(const std::filesystem::path& folder) = 0;
  virtual void SetCoverRatio(double ratio) = 0;
  virtual QWidget* Widget() = 0;

  // A click on a link: the link's raw text (Windows-1251) and the keyboard modifiers held.
  std::function<void(const std::string& link, Qt::KeyboardModifiers modifiers)> OnLinkClicked;
  // A left click on a picture: its name as the page wrote it.
  std::function<void(const std::string& source)> OnImageClicked;
  // The picture of a category tree icon ("category_icon=<n>"); a null image when there is none.
  std::function<QImage(int index)> CategoryIcon;
};

class TFilmCardViewer : public QTextBrowser, public ICardViewer {
 public:
  explicit TFilmCardViewer(QWidget* parent = nullptr);

  void ShowCard(const std::string& html, std::map<std::string, QImage> memoryImages = {}) override;
  void ClearCard() override;
  bool ShowPageFile(const std::filesystem::path& file) override;
  void ScrollToAnchor(std::string_view anchor) override;
  std::string SelectedText() const override;
  void SetImageFolder(const std::filesystem::path& folder) override { imageFolder_ = folder; }
  void SetCoverRatio(double ratio) override { coverRatio_ = ratio; }
  QWidget* Widget() override { return this; }

  // The picture names served since the page was shown, in the order they were asked for.
  const std::vector<std::string>& ServedImages() const { return served_; }
  // The picture served for a name of the page; a null image when it was not served.
  QImage ServedImage(const std::string& source) const;

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Render();
  QVariant LoadResourceOf(int type, const QUrl& name);
  QImage LoadPicture(const std::string& source) const;

  std::string html_;  // the page as given
  std::vector<std::string> sources_;
  std::vector<std::string> styles_;  // style sheets of the page, by token
  std::map<std::string, QImage> memory_;
  std::map<std::string, QImage> cache_;  // pictures served for the page shown
  std::vector<std::string> served_;
  std::filesystem::path imageFolder_;
  double coverRatio_ = 0.3;
  int renderedWidth_ = -1;
  QPoint pressPos_;
};
