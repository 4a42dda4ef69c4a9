// Runs one query through the jTDS JDBC driver and prints each row as
// tab-separated "column=value" pairs, so that the test can compare clients.
// usage: java -cp jtds.jar:. JtdsQuery PORT USER PASSWORD DATABASE SQL
import java.sql.*;

public class JtdsQuery {
    public static void main(String[] args) throws Exception {
        Class.forName("net.sourceforge.jtds.jdbc.Driver");
        String url = "jdbc:jtds:sqlserver://127.0.0.1:" + args[0] + "/" + args[3];
        try (Connection c = DriverManager.getConnection(url, args[1], args[2]);
             Statement s = c.createStatement();
             ResultSet r = s.executeQuery(args[4])) {
            ResultSetMetaData m = r.getMetaData();
            while (r.next()) {
                StringBuilder line = new StringBuilder();
                for (int i = 1; i <= m.getColumnCount(); i++) {
                    if (i > 1) line.append('\t');
                    Object v = r.getObject(i);
                    String text;
                    if (v == null) text = "NULL";
                    else if (v instanceof byte[]) {
                        StringBuilder h = new StringBuilder();
                        for (byte b : (byte[]) v) h.append(String.format("%02X", b));
                        text = h.toString();
                    } else if (v instanceof Clob) {
                        Clob clob = (Clob) v;
                        text = clob.getSubString(1, (int) clob.length());
                    } else if (v instanceof Blob) {
                        Blob blob = (Blob) v;
                        StringBuilder h = new StringBuilder();
                        for (byte b : blob.getBytes(1, (int) blob.length())) h.append(String.format("%02X", b));
                        text = h.toString();
                    } else text = v.toString();
                    line.append(m.getColumnName(i)).append('=').append(text.replace("\n", "\\n"));
                }
                System.out.println(line);
            }
        }
    }
}
