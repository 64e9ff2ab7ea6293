# Read by CTest after the program's tests are listed; a cost starts a test before the others.
set_tests_properties("TwoServersOverACluster.SetUpRaceRetireAndLoseANode" PROPERTIES COST 2000)
