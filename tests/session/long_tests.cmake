# Read by CTest after the program's tests are listed; a cost starts a test before the others.
set_tests_properties(
  "SeatHoldsThroughADatabaseFault.TheHoldsOfLivingServersSurviveAndNothingSellsPastTheVacancies"
  PROPERTIES COST 1000)
