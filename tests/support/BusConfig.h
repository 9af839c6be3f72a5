#pragma once

#include <filesystem>
#include <string>

namespace pelu::test {

// The configuration of a private session bus that listens in `listenFolder` and starts only the
// services described in `servicesFolder`, letting every client own and reach any name.
inline std::string sessionBusConfig(const std::filesystem::path& listenFolder,
                                    const std::filesystem::path& servicesFolder) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" +
           listenFolder.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" +
           servicesFolder.string() + R"(</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

} // namespace pelu::test
