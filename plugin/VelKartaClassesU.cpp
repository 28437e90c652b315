#include "VelKartaClassesU.h"

#include <utility>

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
  items_.push_back(std::make_unique<TPosterData>(TPosterData{std::move(thumbnailUrl), std::move(pageLink),
                                                             std::move(baseUrl)}));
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
