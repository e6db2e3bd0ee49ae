gridlark_fuzz(user_defaults ${CMAKE_CURRENT_SOURCE_DIR}/user_defaults.cpp DEPS platform)
