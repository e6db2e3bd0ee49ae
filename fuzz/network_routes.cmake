gridlark_fuzz(network_routes ${CMAKE_CURRENT_SOURCE_DIR}/network_routes.cpp DEPS platform)
