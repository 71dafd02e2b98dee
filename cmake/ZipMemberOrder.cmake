# Run by cpack after it has made the zip (CPACK_POST_BUILD_SCRIPTS). cpack packs the staged files
# in the order the file system lists its directory, which is not the same on every machine (ext4
# lists by a hash seeded per file system, tmpfs by creation), so the same build could give two
# zips. The members are put in byte order of their names: each member's local header and data
# are moved as they are, and the central directory follows them with the new offsets. The Unix
# extra field (0x7875) of each header holds the uid and gid of whoever built the zip, so that
# two users' builds would differ there: both are set to 0. (perl is part of every Debian
# system.)
set(_reorder [=[
  use strict;
  my $file = shift;
  open(my $in, "<:raw", $file) or die "$file: $!\n";
  my $zip = do { local $/; <$in> };
  close($in);
  my $end = rindex($zip, "PK\x05\x06");
  $end >= 0 or die "$file: no end of central directory\n";
  my ($count, $central_size, $central_at) = unpack("x10 v V V", substr($zip, $end, 22));
  # Zeroes the uid and gid of the Unix extra field among the LENGTH bytes at AT.
  sub clear_owners {
    my ($at, $length) = @_;
    my $end = $at + $length;
    while ($at + 4 <= $end) {
      my ($id, $size) = unpack("v v", substr($zip, $at, 4));
      if ($id == 0x7875 && $size >= 3) {
        my $uid_size = unpack("C", substr($zip, $at + 5, 1));
        substr($zip, $at + 6, $uid_size) = "\0" x $uid_size;
        my $gid_at = $at + 6 + $uid_size;
        my $gid_size = unpack("C", substr($zip, $gid_at, 1));
        substr($zip, $gid_at + 1, $gid_size) = "\0" x $gid_size;
      }
      $at += 4 + $size;
    }
  }
  my @members;
  my $at = $central_at;
  for (1 .. $count) {
    substr($zip, $at, 4) eq "PK\x01\x02" or die "$file: a broken central directory\n";
    my ($name_length, $extra_length, $comment_length) = unpack("v v v", substr($zip, $at + 28, 6));
    clear_owners($at + 46 + $name_length, $extra_length);
    my $local_at = unpack("V", substr($zip, $at + 42, 4));
    my ($local_name_length, $local_extra_length) = unpack("v v", substr($zip, $local_at + 26, 4));
    clear_owners($local_at + 30 + $local_name_length, $local_extra_length);
    my $length = 46 + $name_length + $extra_length + $comment_length;
    push @members, { name => substr($zip, $at + 46, $name_length),
                     central => substr($zip, $at, $length),
                     offset => unpack("V", substr($zip, $at + 42, 4)) };
    $at += $length;
  }
  # A member's local part runs up to the next member's local header, or to the central directory.
  my @in_file = sort { $a->{offset} <=> $b->{offset} } @members;
  @in_file && $in_file[0]{offset} == 0 or die "$file: data before the first member\n";
  for my $i (0 .. $#in_file) {
    my $next = $i < $#in_file ? $in_file[$i + 1]{offset} : $central_at;
    $in_file[$i]{local} = substr($zip, $in_file[$i]{offset}, $next - $in_file[$i]{offset});
  }
  my ($locals, $central) = ("", "");
  for my $member (sort { $a->{name} cmp $b->{name} } @members) {
    my $entry = $member->{central};
    substr($entry, 42, 4) = pack("V", length($locals));
    $central .= $entry;
    $locals .= $member->{local};
  }
  my $trailer = substr($zip, $end);
  substr($trailer, 12, 8) = pack("V V", length($central), length($locals));
  open(my $out, ">:raw", $file) or die "$file: $!\n";
  print $out $locals, $central, $trailer or die "$file: $!\n";
  close($out) or die "$file: $!\n";
]=])
foreach(_package IN LISTS CPACK_PACKAGE_FILES)
  if(_package MATCHES "\\.zip$")
    execute_process(COMMAND perl -e "${_reorder}" "${_package}" RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "Could not put the members of ${_package} in order")
    endif()
  endif()
endforeach()
