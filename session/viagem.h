#pragma once
#include <optional>
#include <string>

#include "db/values.h"

// A package's trip in time: its departure and return, and the day a trip's questions are
// judged on (minors' age, the departures ahead).
namespace session::viagem {

// Today as the agency counts it. The one place every "today" of the trip comes from.
db::Date hoje();

// The day a passenger's age is judged on: the departure's, or today while there is none.
db::Date diaDaViagem(const std::optional<db::DateTime>& saida);

// Reads a date box's day and a time box's "hh:mm" into a moment: nothing when the day is empty
// (a time without a day is refused), the time empty counting as 00:00. Throws db::InvalidValue
// with a Portuguese message naming `oque` ("da saída", "do retorno").
std::optional<db::DateTime> momento(db::Date dia, const std::string& hora, const char* oque);

// Why a trip's dates cannot be saved, or nothing: a date outside the window of the days a trip
// takes place (session::datas::vencimentos), a return without a departure or before it.
std::string recusaDatas(const std::optional<db::DateTime>& saida, const std::optional<db::DateTime>& retorno);

// "dd/mm/yyyy hh:mm", or "" for none.
std::string texto(const std::optional<db::DateTime>& m);

}  // namespace session::viagem
