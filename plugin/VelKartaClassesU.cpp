/*
 * Films live in their own heap blocks, so references from Add and FindByLink stay valid across
 * later Adds until Clear.
 */
#include "VelKartaClassesU.h"

TMovieData& TMovieList::Add(TMovieData movie) {
  items_.push_back(std::make_unique<TMovieData>(std::move(movie)));
  return *items_.back();
}

void TMovieList::Clear() { items_.clear(); }

TMovieData* TMovieList::FindByLink(const std::string& link) {
  for (auto& item : items_)
    if (item->Link == link) return item.get();
  return nullptr;
}
