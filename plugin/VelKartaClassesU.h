#pragma once
// The plug-in's records: the films a search reported and a film page's values, the images GetThumbnails
// offered, and the plug-in's settings values. Texts are Windows-1251.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "IniFileU.h"

// One film as read from the site.
struct TMovieData {
  std::string Link, Title, OrigTitle, Year, Studio, Kind, VideoType, Premiere, Genre, Time, Producer, OrigAuthor,
      Scenario, Actors, CastId, Description, ProducedBy, Hint, Review, ViewOrder, Episodes, Rating, Votes;
};

class TMovieList {
 public:
  TMovieData& Add(TMovieData movie);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TMovieData& Item(int index) { return *items_[static_cast<std::size_t>(index)]; }
  // The first film whose Link equals Link exactly; null when none.
  TMovieData* FindByLink(const std::string& link);

 private:
  std::vector<std::unique_ptr<TMovieData>> items_;
};

struct TPosterData {
  std::string ThumbnailUrl;
  std::string PageLink;  // the page that shows the full-size image, or the image itself (the main poster)
  std::string BaseUrl;   // the folder the image paths of that page are relative to; '' for the main poster
};

class TPosterList {
 public:
  void Add(std::string thumbnailUrl, std::string pageLink, std::string baseUrl);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  const TPosterData& Item(int index) const { return *items_[static_cast<std::size_t>(index)]; }
  // The field of the first image whose ThumbnailUrl equals ThumbnailUrl exactly; '' when none.
  std::string GetPageLink(const std::string& thumbnailUrl) const;
  std::string GetBaseUrl(const std::string& thumbnailUrl) const;

 private:
  std::vector<std::unique_ptr<TPosterData>> items_;
};

// The plug-in's settings, with their defaults when a key is missing.
struct TVelKartaSettingsValues {
  bool IsGetEpisodes = false;
  bool IsGetHint = false;
  bool IsGetViewOrder = false;
  bool IsViewOrderAsLinks = false;
  bool IsGetOrderFromConnections = false;
  bool IsGetReview = false;
  int MaxPosters = 10;
  int MaxFrames = 10;
  bool IsSearchAnimation = true;
  bool IsSearchMovie = true;
  bool IsGetPosters = true;
  bool IsGetFrames = true;
  bool IsGetMainPoster = false;
  bool IsSearchLogs = false;
  bool IsGetFullType = false;
  int RateSaveTo = 0;
  int ScenarioSaveTo = 0;
  int OrigAuthorSaveTo = 0;
  int StudioSaveTo = 0;
  int TypeSaveTo = 0;
  // [Site] BaseUrl: the site's home address with its closing "/".
  std::string BaseUrl = kDefaultSiteBaseUrl;

  // The site's address when the settings file names none.
  static constexpr const char* kDefaultSiteBaseUrl = "http://vel-karta.example/";
};

// The plug-in's settings file: sections [GetInfo], [Images], [Search], [Logs], [Other] and [Site].
class TVelKartaSettings {
 public:
  // Touches no file until Load or Save.
  explicit TVelKartaSettings(std::filesystem::path fileName);

  // Reads every key with its default; a missing or unreadable file gives the defaults. A BaseUrl gets
  // its closing "/" when it lacks one; one that is no http or https address gives the compiled-in one.
  void Load();
  // Writes every key at once (other keys of the file are kept); false when the file could not be written.
  bool Save();

  const std::filesystem::path& FileName() const { return ini_.FileName(); }
  TVelKartaSettingsValues Values;

 private:
  TIniFile ini_;
};
