#!/usr/bin/perl
# Writes a test table with Perl's XBase: write_xbase.pl <path.dbf> <3|4>.
use strict;
use warnings;
use XBase;
use Encode qw(encode);

my ($path, $version) = @ARGV;
my $table = XBase->create(
    name => $path,
    version => $version,
    field_names => ['NAME', 'AMOUNT', 'D', 'FLAG', 'MEMO'],
    field_types => ['C', 'N', 'D', 'L', 'M'],
    field_lengths => [10, 8, 8, 1, 10],
    field_decimals => [0, 2, 0, 0, 0]) or die XBase->errstr;
$table->set_record(0, encode('cp1252', "Zo\x{eb}"), 12.5, '20200229', 1, encode('cp1252', "first memo; Gr\x{fc}\x{df}e"))
    or die $table->errstr;
$table->set_record(1, 'last', -7.25, '19991231', 0, ('x' x 3000) . 'end') or die $table->errstr;
$table->close;
