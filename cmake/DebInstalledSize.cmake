# Run by cpack after it has made the package (CPACK_POST_BUILD_SCRIPTS), before
# DebMemberModes.cmake. cpack's Installed-Size counts each directory at the size the file system
# gives it (4 KiB on most), so it says about twice what the package takes. The field is put right
# by dpkg-gencontrol's rule, applied to the members of data.tar.gz: each regular file and each
# symbolic link (its target's length) rounded up to whole KiB, a hard link once, 1 KiB for every
# other entry and for the top directory. The control member is rewritten in place, gzipped
# without name or time, so that the bytes stay the same from build to build. (perl is part of
# every Debian system.)
set(_rewrite [=[
  use strict;
  use IO::Uncompress::Gunzip qw(gunzip $GunzipError);
  use IO::Compress::Gzip qw(gzip $GzipError);
  my $file = shift;
  open(my $in, "<:raw", $file) or die "$file: $!\n";
  my $deb = do { local $/; <$in> };
  close($in);
  substr($deb, 0, 8) eq "!<arch>\n" or die "$file: not an ar archive\n";
  my (%member, @order);
  for (my $at = 8; $at + 60 <= length($deb);) {
    my $header = substr($deb, $at, 60);
    my $name = substr($header, 0, 16) =~ s/[\/ ]+$//r;
    my $size = substr($header, 48, 10) + 0;
    $member{$name} = { header => $header, data => substr($deb, $at + 60, $size) };
    push @order, $name;
    $at += 60 + $size + ($size % 2);
  }
  $member{"data.tar.gz"} && $member{"control.tar.gz"} or die "$file: no data.tar.gz or control.tar.gz\n";

  # The tar entries of a member: [offset of the header, name, type, size, link target].
  sub entries {
    my $tar = shift;
    my @entries;
    for (my $at = 0; $at + 512 <= length($tar);) {
      my $header = substr($tar, $at, 512);
      last if $header =~ /^\0{512}$/;
      my ($name, $size, $type, $link) = unpack("Z100 x24 Z12 x20 a1 Z100", $header);
      $size = oct($size);
      push @entries, [$at, $name, $type, $size, $link];
      $at += 512 + int(($size + 511) / 512) * 512;
    }
    return @entries;
  }

  my ($data, $control);
  gunzip(\$member{"data.tar.gz"}{data} => \$data) or die "$file: $GunzipError\n";
  my $kib = 1;
  for my $entry (entries($data)) {
    my ($type, $size, $link) = @$entry[2, 3, 4];
    if ($type eq "0" || $type eq "\0" || $type eq "7") { $kib += int(($size + 1023) / 1024); }
    elsif ($type eq "2") { $kib += int((length($link) + 1023) / 1024); }
    elsif ($type =~ /^[1LKxg]$/) { }  # a hard link, or a header of the entry that follows
    else { $kib += 1; }
  }

  gunzip(\$member{"control.tar.gz"}{data} => \$control) or die "$file: $GunzipError\n";
  my ($entry) = grep { $_->[1] =~ m{^(\./)?control$} } entries($control);
  $entry or die "$file: no control file in control.tar.gz\n";
  my ($at, $size) = @$entry[0, 3];
  my $text = substr($control, $at + 512, $size);
  $text =~ s/^Installed-Size: \d+$/Installed-Size: $kib/m or die "$file: no Installed-Size\n";
  my $header = substr($control, $at, 512);
  substr($header, 124, 12) = sprintf("%011o\0", length($text));
  substr($header, 148, 8) = " " x 8;
  my $sum = unpack("%32C*", $header);
  substr($header, 148, 8) = sprintf("%06o\0 ", $sum);
  my $padded = $text . "\0" x ((512 - length($text) % 512) % 512);
  my $after = $at + 512 + int(($size + 511) / 512) * 512;
  $control = substr($control, 0, $at) . $header . $padded . substr($control, $after);
  my $packed;
  gzip(\$control => \$packed, -Level => 9, Minimal => 1) or die "$file: $GzipError\n";
  $member{"control.tar.gz"}{data} = $packed;
  substr($member{"control.tar.gz"}{header}, 48, 10) = sprintf("%-10d", length($packed));

  my $out = "!<arch>\n";
  for my $name (@order) {
    my $body = $member{$name}{data};
    $out .= $member{$name}{header} . $body . (length($body) % 2 ? "\n" : "");
  }
  open(my $write, ">:raw", $file) or die "$file: $!\n";
  print $write $out or die "$file: $!\n";
  close($write) or die "$file: $!\n";
]=])
foreach(_package IN LISTS CPACK_PACKAGE_FILES)
  if(_package MATCHES "\\.deb$")
    execute_process(COMMAND perl -e "${_rewrite}" "${_package}" RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "Could not set the Installed-Size of ${_package}")
    endif()
  endif()
endforeach()
