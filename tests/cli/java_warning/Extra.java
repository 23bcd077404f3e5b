class Extra {
    void f() { }
}
}
class Next {
    void g() { }
}}
