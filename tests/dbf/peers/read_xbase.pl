#!/usr/bin/perl
# Prints the live records of a DBF table as read by Perl's XBase.
use strict;
use warnings;
use XBase;
use Encode qw(decode encode);

my $table = XBase->new(name => $ARGV[0]) or die XBase->errstr;
my @names = $table->field_names;
my @types = $table->field_types;
binmode STDOUT, ':encoding(UTF-8)';
for my $n (0 .. $table->last_record) {
    my ($deleted, @values) = $table->get_record($n);
    die $table->errstr unless defined $deleted;
    next if $deleted;
    my @out;
    for my $i (0 .. $#values) {
        my $v = $values[$i];
        my $t = $types[$i];
        if (!defined $v) { push @out, ''; next; }
        if ($t eq 'D' && $v =~ /^(\d{4})(\d\d)(\d\d)$/) { $v = "$1-$2-$3"; }
        elsif ($t eq 'L') { $v = $v ? 'T' : 'F'; }
        elsif ($t eq 'N' || $t eq 'F') { $v = $v eq '' ? '' : sprintf('%.10g', $v); }
        elsif ($t eq 'C') { $v =~ s/\s+$//; }
        $v = decode('cp1252', $v) unless $t eq 'B' || $t eq 'G';
        push @out, $v;
    }
    print join('|', @out), "\n";
}
$table->close;
