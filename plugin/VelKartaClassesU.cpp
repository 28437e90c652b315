#include "VelKartaClassesU.h"

#include <exception>
#include <utility>

#include "TextU.h"

TMovieData& TMovieList::Add(TMovieData movie) {
  items_.push_back(std::make_unique<TMovieData>(std::move(movie)));
  return *items_.back();
}

void TMovieList::Clear() { items_.clear(); }

TMovieData* TMovieList::FindByLink(const std::string& link) {
  for (const auto& item : items_)
    if (item->Link == link) return item.get();
  return nullptr;
}

void TPosterList::Add(std::string thumbnailUrl, std::string pageLink, std::string baseUrl) {
  items_.push_back(
      std::make_unique<TPosterData>(TPosterData{std::move(thumbnailUrl), std::move(pageLink), std::move(baseUrl)}));
}

void TPosterList::Clear() { items_.clear(); }

std::string TPosterList::GetPageLink(const std::string& thumbnailUrl) const {
  for (const auto& item : items_)
    if (item->ThumbnailUrl == thumbnailUrl) return item->PageLink;
  return {};
}

std::string TPosterList::GetBaseUrl(const std::string& thumbnailUrl) const {
  for (const auto& item : items_)
    if (item->ThumbnailUrl == thumbnailUrl) return item->BaseUrl;
  return {};
}

namespace {

constexpr const char* kGetInfo = "GetInfo";
constexpr const char* kImages = "Images";
constexpr const char* kSearch = "Search";
constexpr const char* kLogs = "Logs";
constexpr const char* kOther = "Other";
constexpr const char* kSite = "Site";

// A Boolean or integer key of the file, with its section and field.
struct TBoolKey {
  const char* section;
  const char* key;
  bool TVelKartaSettingsValues::*field;
};
struct TIntKey {
  const char* section;
  const char* key;
  int TVelKartaSettingsValues::*field;
};

using V = TVelKartaSettingsValues;
constexpr TBoolKey kBoolKeys[] = {
    {kGetInfo, "IsGetEpisodes", &V::IsGetEpisodes},
    {kGetInfo, "IsGetHint", &V::IsGetHint},
    {kGetInfo, "IsGetViewOrder", &V::IsGetViewOrder},
    {kGetInfo, "IsViewOrderAsLinks", &V::IsViewOrderAsLinks},
    {kGetInfo, "IsGetOrderFromConnections", &V::IsGetOrderFromConnections},
    {kGetInfo, "IsGetReview", &V::IsGetReview},
    {kSearch, "IsSearchAnimation", &V::IsSearchAnimation},
    {kSearch, "IsSearchMovie", &V::IsSearchMovie},
    {kImages, "IsGetPosters", &V::IsGetPosters},
    {kImages, "IsGetFrames", &V::IsGetFrames},
    {kImages, "IsGetMainPoster", &V::IsGetMainPoster},
    {kLogs, "IsSearchLogs", &V::IsSearchLogs},
    {kOther, "IsGetFullType", &V::IsGetFullType},
};
constexpr TIntKey kIntKeys[] = {
    {kImages, "MaxPosters", &V::MaxPosters},
    {kImages, "MaxFrames", &V::MaxFrames},
    {kOther, "RateSaveTo", &V::RateSaveTo},
    {kOther, "ScenarioSaveTo", &V::ScenarioSaveTo},
    {kOther, "OrigAuthorSaveTo", &V::OrigAuthorSaveTo},
    {kOther, "StudioSaveTo", &V::StudioSaveTo},
    {kOther, "TypeSaveTo", &V::TypeSaveTo},
};

}  // namespace

TVelKartaSettings::TVelKartaSettings(std::filesystem::path fileName)
    : ini_(std::move(fileName), TIniFile::TDeferred{}) {}

void TVelKartaSettings::Load() {
  try {
    ini_.Reload();
  } catch (const std::exception&) {
    ini_.Clear();  // an unreadable file reads as an empty one
  }
  const TVelKartaSettingsValues defaults;
  for (const auto& k : kBoolKeys) Values.*k.field = ini_.ReadBool(k.section, k.key, defaults.*k.field);
  for (const auto& k : kIntKeys) Values.*k.field = ini_.ReadInteger(k.section, k.key, defaults.*k.field);
  Values.BaseUrl = Trim(ini_.ReadString(kSite, "BaseUrl", defaults.BaseUrl));
  // Only a web address: the pages are asked for below it.
  if (!StartsWithNoCase(Values.BaseUrl, "http://") && !StartsWithNoCase(Values.BaseUrl, "https://"))
    Values.BaseUrl = defaults.BaseUrl;
  if (Values.BaseUrl.back() != '/') Values.BaseUrl += '/';
}

bool TVelKartaSettings::Save() {
  try {
    for (const auto& k : kBoolKeys) ini_.WriteBool(k.section, k.key, Values.*k.field);
    for (const auto& k : kIntKeys) ini_.WriteInteger(k.section, k.key, Values.*k.field);
    ini_.WriteString(kSite, "BaseUrl", Values.BaseUrl);
    ini_.UpdateFile();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
