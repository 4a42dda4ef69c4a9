#!/usr/bin/perl
# Reads a DBF table with Perl's XBase for the compatibility test.
#   read_xbase.pl TABLE              one line per record: "L" (live) or "D"
#                                    (deleted), then the values, tab-separated
#   read_xbase.pl TABLE INDEX        the tags of an .MDX or .CDX file, one a line
#   read_xbase.pl TABLE INDEX TAG TYPE  walks one tag (TYPE: C or N, the key's
#                                    field type): one line per entry, the key
#                                    and the record number (1-based)
# Values are printed with tabs, newlines and backslashes escaped; an absent
# value prints as \N. Text is decoded from code page 1252.
use strict;
use warnings;
use XBase;
use XBase::Index;
use Encode qw(decode);

binmode STDOUT, ':encoding(UTF-8)';

sub shown {
    my ($v) = @_;
    return '\\N' unless defined $v;
    $v =~ s/\\/\\\\/g;
    $v =~ s/\t/\\t/g;
    $v =~ s/\n/\\n/g;
    $v =~ s/\r/\\r/g;
    $v =~ s/\0/\\0/g;
    return $v;
}

my ($name, $indexFile, $tag, $type) = @ARGV;
if (defined $indexFile && !defined $tag) {
    my $index = XBase::Index->new($indexFile, type => "C") or die XBase::Index->errstr;
    print "$_\n" for $index->tags;
    exit 0;
}
if (defined $indexFile) {
    my $index = XBase::Index->new($indexFile, tag => $tag, type => $type) or die XBase::Index->errstr;
    $index->prepare_select;
    while (my ($key, $recno) = $index->fetch) {
        print shown(decode('cp1252', $key)), "\t", $recno, "\n";
    }
    exit 0;
}
my $table = XBase->new(name => $name) or die XBase->errstr;
my @types = $table->field_types;
print join("\t", map { shown($_) } $table->field_names), "\n";
for my $n (0 .. $table->last_record) {
    my ($deleted, @values) = $table->get_record($n);
    die $table->errstr unless defined $deleted;
    my @out;
    for my $i (0 .. $#values) {
        my $v = $values[$i];
        $v = decode('cp1252', $v) if defined $v && $types[$i] =~ /^[CM]$/;
        push @out, shown($v);
    }
    print join("\t", $deleted ? 'D' : 'L', @out), "\n";
}
$table->close;
