# Warns when the service's default address is plain http to another computer: firmware fetched
# that way can be changed on the way to the controller. Included by the build; also runs on its
# own (cmake -DUPGRADER_SERVICE_URL=… -P serviceurlcheck.cmake), as the tests do.
if(UPGRADER_SERVICE_URL MATCHES "^[Hh][Tt][Tt][Pp]://([^@/]*@)?(\\[[^]]*\\]|[^/:?#]*)")
    string(TOLOWER "${CMAKE_MATCH_2}" service_host)
    if(NOT service_host MATCHES "^(localhost|.*\\.localhost|127\\.[0-9.]+|\\[::1\\])$")
        message(WARNING
            "UPGRADER_SERVICE_URL is ${UPGRADER_SERVICE_URL}: plain http to ${service_host}. "
            "Firmware fetched this way can be changed on the way to the controller; use an "
            "https:// address.")
    endif()
endif()
