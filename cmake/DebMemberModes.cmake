# Run by cpack after it has made the package (CPACK_POST_BUILD_SCRIPTS). cpack gives the three
# members of a .deb (debian-binary, control.tar.gz, data.tar.gz) the mode that the umask of the
# moment left them, so the same build packed under umask 002 and 022 would differ in those
# headers alone. Every member's mode becomes 100644, as dpkg-deb writes it. (perl is part of
# every Debian system.)
set(_rewrite [=[
  use strict;
  my $file = shift;
  my ($magic, $header);
  open(my $deb, "+<:raw", $file) or die "$file: $!\n";
  read($deb, $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$file: not an ar archive\n";
  my $at = 8;
  while (read($deb, $header, 60) == 60) {
    my $size = substr($header, 48, 10) + 0;
    seek($deb, $at + 40, 0) or die "$file: $!\n";
    print $deb "100644  " or die "$file: $!\n";
    $at += 60 + $size + ($size % 2);
    seek($deb, $at, 0) or die "$file: $!\n";
  }
  close($deb) or die "$file: $!\n";
]=])
foreach(_package IN LISTS CPACK_PACKAGE_FILES)
  if(_package MATCHES "\\.deb$")
    execute_process(COMMAND perl -e "${_rewrite}" "${_package}" RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "Could not set the member modes of ${_package}")
    endif()
  endif()
endforeach()
