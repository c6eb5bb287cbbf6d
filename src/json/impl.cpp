// The compiled part of Boost.JSON, built once for the whole program (no libboost_json is linked).
#include <boost/json/src.hpp>
